// The handler table, in the order the grammar file relies on.
#include "confsh/handler_table.h"

#include <array>

#include "confsh/handlers.h"

namespace confsh {

namespace {

// Ties each handler function to the position by which the grammar reader binds it, and settles how
// passwords are kept out of recorded commands. The reader stores pointers to these entries in the
// command tree, and a matched node's entry can then be passed to carries_password and
// recorded_words. Both recognise a command by its function pointer, not by index or name, so a
// handler that fills several positions is covered by one comparison.
#define E(fn) HandlerEntry{#fn, fn}

// Position is the only link to the grammar, so inserting, removing or swapping an entry rebinds
// the grammar lines from that point on unless the grammar file changes with it. A handler reached
// by several grammar lines needs one entry for each: http_recv_api_info stands at 54 to 57 and
// tells its commands apart by their words. Keep kHandlerCount in step: too many entries do not
// compile, but too few leave null names and handlers at the end.
const std::array<HandlerEntry, kHandlerCount> kTable = {{
    E(sntp_status),                          // 0
    E(sntp_general),                         // 1
    E(sntp_general),                         // 2
    E(sntp_others),                          // 3
    E(sntp_get_time),                        // 4
    E(sntp_restart),                         // 5
    E(pppdbk_modem_initstrings_handler),     // 6
    E(pppdbk_sigstrength_cmd_handler),       // 7
    E(allowedNetwork_handler),               // 8
    E(ping_handler),                         // 9
    E(traceroute_handler),                   // 10
    E(reset_modem),                          // 11
    E(cli_implicit_save_handler),            // 12
    E(cli_implicit_save),                    // 13
    E(cli_sms_handler),                      // 14
    E(cli_sms_count_handler),                // 15
    E(cli_user_handler),                     // 16
    E(interface_ipmask_handler),             // 17
    E(interface_localhost_handler),          // 18
    E(interface_nameserver_handler),         // 19
    E(interface_wins_server_handler),        // 20
    E(interface_alias_handler),              // 21
    E(default_ip_handler),                   // 22
    E(interface_ip_handler),                 // 23
    E(get_version_handler),                  // 24
    E(get_debugversion_handler),             // 25
    E(save_config_and_reboot),               // 26
    E(save_the_config),                      // 27
    E(reboot_the_box),                       // 28
    E(restore_default_config_and_reboot),    // 29
    E(restore_default_sms_config_and_reboot),// 30
    E(apps_modifyportnumber),                // 31
    E(http_modifyportnumber),                // 32
    E(http_redirect_ip),                     // 33
    E(apps_modifyportnumber),                // 34
    E(telnet_dialout_handler),               // 35
    E(telnet_auth_fnhandler),                // 36
    E(http_access_timeout_fnhandler),        // 37
    E(http_access_tmp_timeout_fnhandler),    // 38
    E(http_emailid_fnhandler),               // 39
    E(admin_access_network_fnhandler),       // 40
    E(admin_access_password_fnhandler),      // 41
    E(admin_email_fnhandler),                // 42
    E(admin_smtp_fnhandler),                 // 43
    E(admin_smtpauth_fnhandler),             // 44
    E(admin_emailnotify_handler),            // 45
    E(admin_logo_fnhandler),                 // 46
    E(remote_syslog_status),                 // 47
    E(remote_syslog_hostip),                 // 48
    E(system_log_handler),                   // 49
    E(auto_reboot_timer),                    // 50
    E(http_recv_api_host),                   // 51
    E(http_recv_api_host_port),              // 52
    E(http_recv_api_host_port),              // 53
    E(http_recv_api_info),                   // 54
    E(http_recv_api_info),                   // 55
    E(http_recv_api_info),                   // 56
    E(http_recv_api_info),                   // 57
    E(api_config_tcp),                       // 58
    E(api_config_tcp),                       // 59
    E(api_config_http),                      // 60
    E(api_config_http),                      // 61
    E(lb_get_handler),                       // 62
    E(lb_set_handler),                       // 63
    E(spanned_sms_handler),                  // 64
    E(spanned_sms_handler),                  // 65
    E(modem_cmd_handler),                    // 66
    E(modem_cmd_handler),                    // 67
    E(sms_settings_ascii),                   // 68
    E(sms_settings_ascii),                   // 69
    E(sms_settings_unicode),                 // 70
    E(sms_settings_unicode),                 // 71
    E(clean_outbox),                         // 72
    E(clean_inbox),                          // 73
    E(modem_no_handler),                     // 74
    E(date_format_handler),                  // 75
    E(reregister_timeout_handler),           // 76
    E(mung_iplus_handler),                   // 77
    E(mung_oplus_handler),                   // 78
    E(upgrade_stat),                         // 79
    E(user_id),                              // 80
}};

#undef E

}  // namespace

// A view of the static array, not a copy, so the entry pointers kept in the command tree stay
// valid while the program runs.
std::span<const HandlerEntry> handler_table() { return kTable; }

// Gives false for a null entry, as a node without a handler has. The words are not looked at, so
// the answer holds for every command of these handlers, whatever its verb. http_recv_api_info is
// absent because recorded_words can blank its password without harm on replay.
bool carries_password(const HandlerEntry* entry) {
  return entry && (entry->handler == admin_access_password_fnhandler ||
                   entry->handler == cli_user_handler ||
                   entry->handler == admin_smtpauth_fnhandler);
}

// Works on a copy, so the caller's words keep the real password. In "set recv-api info
// authentication enable u p" the password p is word 6, the same index set_authentication reads,
// and the size test makes indexes 3 and 6 valid. Word 5 is kept, since "NULL" there would make a
// replay empty the stored user name.
Words recorded_words(const HandlerEntry* entry, const Words& words) {
  Words out = words;
  // set recv-api info authentication enable <user> <password>
  if (entry && entry->handler == http_recv_api_info && out.size() > 6 && out[3] == "authentication")
    out[6] = "NULL";
  // Other commands, and authentication commands of six words or fewer, come back unchanged.
  return out;
}

}  // namespace confsh
