// courier: posts received SMS to the application's server. Takes no arguments.
#include "main_client.h"

int main() { return courier::courier_main(); }
