// pagesmith: the page generator. The web server runs it once per page with
// the template's path and the request's arguments; it writes the page to
// standard output, each tag of the template replaced by what it generates.
// The special path "/sendmsg" hands a send request to dispatchd instead.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cgi_common_api.h"
#include "files.h"
#include "page_run.h"
#include "template_engine.h"

namespace {

constexpr const char* kDebugFile = "/var/run/page_smith_test";
constexpr const char* kVersion = "1.0";

void print_usage(std::FILE* out)
{
    std::fputs("Usage: pagesmith <source.html> [...]\n", out);
}

// Rewritten at every run: what the web server passed, for looking into a
// page by hand.
void write_debug_file(int argc, char** argv)
{
    std::string text = "argc - " + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i)
        text += std::string(argv[i]) + " ";
    text += "\n";
    quillon::write_file(kDebugFile, text);
}

void append_debug_file(const std::string& text)
{
    if (std::FILE* file = std::fopen(kDebugFile, "a")) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_usage(stdout);
        std::puts("Writes the page of the template to standard output, each ~webscript ...~ and ~get ...~\n"
                  "tag replaced by what it generates; the path /sendmsg sends the request file given\n"
                  "as the next argument to dispatchd.");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pagesmith %s\n", kVersion);
        return 0;
    }
    // A page is written in a few large writes, not one per tag.
    static char page_buffer[1 << 16];
    std::setvbuf(stdout, page_buffer, _IOFBF, sizeof page_buffer);

    write_debug_file(argc, argv);
    if (argc < 2) {
        std::fputs("Error: Too few argument(s)\n", stdout);
        print_usage(stdout);
        return 1;
    }

    pagesmith::PageRun& run = pagesmith::page_run();
    run.template_path = argv[1];
    run.independent_subnet = pagesmith::read_independent_subnet();
    run.product = pagesmith::load_product_info();
    run.session = pagesmith::read_request_session();

    if (run.template_path.find("/sendmsg") != std::string::npos) {
        if (argc >= 3)
            pagesmith::cli_set_parameter(std::string("send-sms ") + argv[2], run.session.id);
        return 0;
    }

    bool append_to_debug = false;
    run.argument_string = pagesmith::build_argument_string(std::vector<std::string>(argv + 1, argv + argc),
                                                           &append_to_debug);
    if (append_to_debug)
        append_debug_file(run.argument_string);
    pagesmith::process_template(argv[1]);
    return 0;
}
