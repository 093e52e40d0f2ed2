// The send page: recipients from numbers, contacts and groups, the message
// and its encoding, posted to the form handler.
'use strict';

function chosenList(id) {
  var s = $(id), out = [];
  for (var i = 0; i < s.options.length; i++) out.push(s.options[i]);
  return out;
}
function addOption(id, value, text) {
  var s = $(id);
  for (var i = 0; i < s.options.length; i++) if (s.options[i].value === value) return;
  s.add(new Option(text, value));
}
// The pickers hand their choice to these.
function pickerChosen(rows) {
  rows.forEach(function (r) {
    if (r.number) addOption('contacts', r.number + SEP + r.name + SEP, r.name + ' (' + r.number + ')');
    else addOption('groups', r.name, r.name);
  });
}
function preconfChosen(text, enc) {
  $('smsText').value = text;
  $('enctypes').value = parseInt(enc, 10) >= 2 ? '2' : enc;
  handleOnChange($('enctypes'));
  showCount();
}
function showCount() {
  var limit = [160, 140, 70][parseInt($('enctypes').value, 10) || 0];
  var n = $('smsText').value.length;
  $('sms_count').textContent = n + ' characters, ' + Math.max(1, Math.ceil(n / limit)) + ' message(s)';
}
function sendSms() {
  var text = $('smsText').value;
  var numbers = '';
  $('numbers').value.split(/[\s,;]+/).forEach(function (n) { if (n) numbers += n + SEP; });
  var names = '', groups = '';
  chosenList('contacts').forEach(function (o) { names += o.value; });
  chosenList('groups').forEach(function (o) { groups += o.value + SEP; });
  if (text === '') { alert('Type the message.'); return false; }
  if (numbers + names + groups === '') { alert('Choose at least one recipient.'); return false; }
  if (clean(numbers, 'number', true) === null) return false;
  var enc = $('enctypes').value === '2' ? '4' : $('enctypes').value;
  var modem = $('sortopt') ? $('sortopt').value : '0';
  return post('smsSend.html', ['modem', modem, 'PriorityType', $('priorityopt').value, 'encType', enc,
    'smsText', text, 'smsNumbers', numbers, 'smsNames', names, 'smsGroups', groups]);
}
