// The administrator's SMS pages.
var SMS_LINKS = [['Send SMS', 'smsSend.html'], ['Inbox', 'smsInbox.html', 1, 1], ['Outbox', 'smsSent.html', 1],
  ['Address Book', 'smsPhone.html', '[null]', 1, 5], ['Groups', 'smsGroups.html', 0, 1],
  ['Import/Export', 'ieImport.html']];
