// The administrator's menu: sections and their pages (name, then the page's
// parameters after the session id).
var MENU = [
  ['Home', [['Home Page', 'home.html']]],
  ['SMS', null],
  ['Triggers', [['Broadcast Triggers', 'trigSms.html', 1], ['Action Triggers', 'trigTriggers.html', 1],
    ['Pre-Configured SMS', 'trigPreconfsms.html', 1], ['Authenticated Senders', 'trigAuthlist.html', 1]]],
  ['Settings', [['SMS Settings', 'smsSettings.html'], ['Send Interface', 'smsPortConfig.html'],
    ['Receive API', 'smsRecvapi.html'], ['Web Users', 'smsUsers.html', 1], ['Load Balancer', 'lbdetails.html', 1]]],
  ['Network', [['Cellular Modem', 'netCellmodem.html', 1], ['Network', 'netSettings.html']]],
  ['Administration', [['Access', 'adminAccess.html'], ['Modem Tools', 'adminTools.html', 1],
    ['Maintenance', 'adminMaintenance.html']]],
  ['Statistics & Logs', [['SMS Statistics', 'statsQuillon.html', 1], ['Live Log', 'statsLivelog.html', 1],
    ['Sent Log', 'statsSendlog.html', 1], ['Received Log', 'statsRecvlog.html', 1],
    ['Failure Log', 'statsSmsfaillog.html', 1], ['API Logs', 'statsApilog.html'], ['System Information', 'statsSystem.html']]]
];
