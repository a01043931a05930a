// Page templates: a template file made from the input, processed through the
// engine with its tags dispatched to their generators. The bytes after the
// first zero byte (when there is one) are the reply every request client
// gets, so "get" tags and pages that ask dispatchd read outside replies too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

#include "files.h"
#include "page_clients.h"
#include "page_run.h"
#include "template_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/fuzz_page_template." + std::to_string(getpid()) + ".html";
    static const bool ready = [] {
        // Pages are written to standard output; only the fuzzer's own
        // report is of interest.
        std::freopen("/dev/null", "w", stdout);
        pagesmith::page_run().product = pagesmith::load_product_info();
        return true;
    }();
    (void)ready;

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    quillon::write_file(path, std::string(input.substr(0, split)));
    if (split == std::string_view::npos)
        pagesmith::set_fuzz_reply(std::nullopt);
    else
        pagesmith::set_fuzz_reply(std::string(input.substr(split + 1)));

    // Both modem counts that keep model blocks, and the one that drops them.
    pagesmith::PageRun& run = pagesmith::page_run();
    run.product.modem_count = size % 3 == 0 ? 1 : size % 3 == 1 ? 4 : 8;
    run.template_path = path;
    pagesmith::process_template(path.c_str());
    std::fflush(stdout);
    return 0;
}
