// Every command handler of the configuration manager. Each takes the
// request's words (word 0 the verb) and returns the reply text; each checks
// its verb, word count and values itself.
#pragma once

#include "confsh/context.h"
#include "confsh/grammar.h"

namespace confsh {

#define CONFSH_HANDLER(name) std::string name(Context& ctx, const Words& w)

// sms_handlers.cc: character sets, init strings, long SMS, per-modem values
// from msgcore, and the single values of the SMS pages.
CONFSH_HANDLER(pppdbk_modem_initstrings_handler);
CONFSH_HANDLER(pppdbk_sigstrength_cmd_handler);
CONFSH_HANDLER(spanned_sms_handler);
CONFSH_HANDLER(modem_cmd_handler);
CONFSH_HANDLER(sms_settings_ascii);
CONFSH_HANDLER(sms_settings_unicode);
CONFSH_HANDLER(modem_no_handler);
CONFSH_HANDLER(date_format_handler);
CONFSH_HANDLER(reregister_timeout_handler);
CONFSH_HANDLER(mung_iplus_handler);
CONFSH_HANDLER(mung_oplus_handler);

// send_interface_handlers.cc: the TCP and HTTP send interfaces.
CONFSH_HANDLER(api_config_tcp);
CONFSH_HANDLER(api_config_http);

// forward_handlers.cc: the push of received SMS.
CONFSH_HANDLER(http_recv_api_host);
CONFSH_HANDLER(http_recv_api_host_port);
CONFSH_HANDLER(http_recv_api_info);

// load_balance_handlers.cc
CONFSH_HANDLER(lb_get_handler);
CONFSH_HANDLER(lb_set_handler);

// user_handlers.cc: the web users who may send SMS, and the logged-in id.
CONFSH_HANDLER(cli_user_handler);
CONFSH_HANDLER(user_id);

// maintenance_handlers.cc: save, reboot, factory defaults, the stores.
CONFSH_HANDLER(reset_modem);
CONFSH_HANDLER(save_config_and_reboot);
CONFSH_HANDLER(save_the_config);
CONFSH_HANDLER(reboot_the_box);
CONFSH_HANDLER(restore_default_config_and_reboot);
CONFSH_HANDLER(restore_default_sms_config_and_reboot);
CONFSH_HANDLER(cli_sms_handler);
CONFSH_HANDLER(cli_sms_count_handler);
CONFSH_HANDLER(clean_outbox);
CONFSH_HANDLER(clean_inbox);
CONFSH_HANDLER(upgrade_stat);

// admin_handlers.cc: ports, access, password, mail, logo.
CONFSH_HANDLER(apps_modifyportnumber);
CONFSH_HANDLER(http_modifyportnumber);
CONFSH_HANDLER(http_redirect_ip);
CONFSH_HANDLER(telnet_dialout_handler);
CONFSH_HANDLER(telnet_auth_fnhandler);
CONFSH_HANDLER(http_access_timeout_fnhandler);
CONFSH_HANDLER(http_access_tmp_timeout_fnhandler);
CONFSH_HANDLER(http_emailid_fnhandler);
CONFSH_HANDLER(admin_access_network_fnhandler);
CONFSH_HANDLER(admin_access_password_fnhandler);
CONFSH_HANDLER(admin_email_fnhandler);
CONFSH_HANDLER(admin_smtp_fnhandler);
CONFSH_HANDLER(admin_smtpauth_fnhandler);
CONFSH_HANDLER(admin_emailnotify_handler);
CONFSH_HANDLER(admin_logo_fnhandler);

// system_handlers.cc: time, syslog, reboot timer, implicit save, version,
// ping and traceroute.
CONFSH_HANDLER(sntp_status);
CONFSH_HANDLER(sntp_general);
CONFSH_HANDLER(sntp_others);
CONFSH_HANDLER(sntp_get_time);
CONFSH_HANDLER(sntp_restart);
CONFSH_HANDLER(remote_syslog_status);
CONFSH_HANDLER(remote_syslog_hostip);
CONFSH_HANDLER(system_log_handler);
CONFSH_HANDLER(auto_reboot_timer);
CONFSH_HANDLER(cli_implicit_save_handler);
CONFSH_HANDLER(cli_implicit_save);
CONFSH_HANDLER(get_version_handler);
CONFSH_HANDLER(get_debugversion_handler);
CONFSH_HANDLER(ping_handler);
CONFSH_HANDLER(traceroute_handler);

// network_handlers.cc: interfaces, names, aliases, routes, allowed networks.
CONFSH_HANDLER(interface_ipmask_handler);
CONFSH_HANDLER(interface_localhost_handler);
CONFSH_HANDLER(interface_nameserver_handler);
CONFSH_HANDLER(interface_wins_server_handler);
CONFSH_HANDLER(interface_alias_handler);
CONFSH_HANDLER(default_ip_handler);
CONFSH_HANDLER(interface_ip_handler);
CONFSH_HANDLER(allowedNetwork_handler);

#undef CONFSH_HANDLER

}  // namespace confsh
