// The commands of unit-sms, one function each; argv holds the command's own
// arguments (after the command word). Each gives the exit status: 0 done,
// 1 refused or failed (said on the error stream), 2 a usage error.
#pragma once

namespace unit_sms {

// Sending and following work (sms_sending.cpp).
int command_send(int argc, char** argv);
int command_jobs(int argc, char** argv);
int command_cancel(int argc, char** argv);
int command_status(int argc, char** argv);

// The address book, groups and triggers (sms_book.cpp).
int command_contacts(int argc, char** argv);
int command_contact(int argc, char** argv);
int command_groups(int argc, char** argv);
int command_group(int argc, char** argv);
int command_triggers(int argc, char** argv);
int command_trigger(int argc, char** argv);

// The network, the inbox, logs, forwarding and raw commands (unit_sms.cpp).
int command_deliver(int argc, char** argv);
int command_store(int argc, char** argv);
int command_network(int argc, char** argv);
int command_inbox(int argc, char** argv);
int command_logs(int argc, char** argv);
int command_forward(int argc, char** argv);
int command_admin(int argc, char** argv);

} // namespace unit_sms
