// Every function tag of the page generator, grouped by the file that holds
// it. Each appends its output to the page; arguments are the words after
// the tag's name (the tag's own words, then the page parameters).
#pragma once

#include "web/pagegen/page.h"

namespace pagegen {

// book_tags.cc: the address book
void phone_book(Page&, const Args&);
void phone_book_list(Page&, const Args&);
void phone_book_name(Page&, const Args&);
void phone_book_edit(Page&, const Args&);
void phone_book_display(Page&, const Args&);

// group_tags.cc: groups and web users
void group_list(Page&, const Args&);
void group(Page&, const Args&);
void group_display(Page&, const Args&);
void sms_users(Page&, const Args&);

// store_tags.cc: inbox and outbox
void get_sms_inbox(Page&, const Args&);
void get_sms_outbox(Page&, const Args&);

// menu_tags.cc: menus, access, the send page's selectors, product variants
void disp_smssend(Page&, const Args&);
void disp_smsinbox(Page&, const Args&);
void disp_smsoutbox(Page&, const Args&);
void disp_homepage(Page&, const Args&);
void check_user_level(Page&, const Args&);
void disp_modem_index(Page&, const Args&);
void disp_priority_options(Page&, const Args&);
void disp_encoding_styles(Page&, const Args&);
void get_prod_variant(Page&, const Args&);
void get_spec_prod_variant(Page&, const Args&);

// trigger_tags.cc: triggers, authorised senders, preconfigured messages
void sms_trigger_list(Page&, const Args&);
void edit_broadcast_trigger(Page&, const Args&);
void auth_users_list(Page&, const Args&);
void pop_auth_list(Page&, const Args&);
void auth_list_broadcast(Page&, const Args&);
void pre_conf_sms(Page&, const Args&);
void edit_pre_conf_sms(Page&, const Args&);
void pop_up_pre_conf_sms(Page&, const Args&);
void action_triggers_list(Page&, const Args&);
void edit_action_trigger(Page&, const Args&);

// csv_tags.cc: address book import and export
void csv_format_file(Page&, const Args&);
void csv_format_file_status(Page&, const Args&);
void get_csv_file(Page&, const Args&);
void get_csv_file_name(Page&, const Args&);

// settings_tags.cc: settings forms
void international_dialing(Page&, const Args&);
void display_recvapi_state(Page&, const Args&);
void lb_slave_config(Page&, const Args&);
void existing_ips(Page&, const Args&);
void get_cellModem(Page&, const Args&);
void get_adminModem(Page&, const Args&);

// stats_tags.cc: statistics
void get_sms_stats(Page&, const Args&);
void sms_stats(Page&, const Args&);
void signal_display(Page&, const Args&);
void totSentMsg(Page&, const Args&);
void lb_ldjob_stats(Page&, const Args&);

// log_tags.cc: logs and the API logs
void logs(Page&, const Args&);

// system_tags.cc: system information
void system_info(Page&, const Args&);
void product_info(Page&, const Args&);
void interface_info(Page&, const Args&);
void confFileName(Page&, const Args&);

// network_tags.cc: network settings pages
void modelno(Page&, const Args&);
void model_info(Page&, const Args&);
void networklist(Page&, const Args&);
void networklist_wointerface(Page&, const Args&);
void servicelist(Page&, const Args&);
void service_type_array(Page&, const Args&);
void interface(Page&, const Args&);
void interfacelist(Page&, const Args&);
void admin_networks(Page&, const Args&);
void admin_emailid(Page&, const Args&);
void admin_email_notify(Page&, const Args&);
void allowednetworks(Page&, const Args&);
void redirect(Page&, const Args&);
void ip_redirect(Page&, const Args&);
void http_access(Page&, const Args&);

// api_logs.cc: rewrites /var/run/http-sent-logs (sent) or
// /var/run/http-send-failure-log from the API status file.
void rebuild_api_log(bool sent);

}  // namespace pagegen
