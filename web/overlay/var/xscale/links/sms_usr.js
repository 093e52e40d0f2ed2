// The SMS pages of a web user.
var SMS_LINKS = [['Send SMS', 'smsSend.html'], ['Inbox', 'smsInbox.html', 1, 1], ['Outbox', 'smsSent.html', 1]];
