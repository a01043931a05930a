// courier: posts received SMS to the application's server. Takes no arguments.
#include "main_client.h"
#include "program_info.h"

int main(int argc, char** argv)
{
    return quillon::run_daemon(argc, argv, "courier", [](int, char**) { return courier::courier_main(); });
}
