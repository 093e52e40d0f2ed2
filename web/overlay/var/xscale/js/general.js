// Scripts of the web pages: the session id of the page, posting commands to
// the form handler, and the functions the generated controls call.
'use strict';

var SID = (location.search.substring(1).split('&')[0] || '').split('?')[0];
var SEP = '^|^';

function $(id) { return document.getElementById(id); }

// A page address with the session id first.
function page(name) {
  var rest = Array.prototype.slice.call(arguments, 1);
  return name + '?' + [SID].concat(rest).join('&');
}
function go(name) { location.href = page.apply(null, arguments); }

// Posts to the form handler: the session id, the page to show next, and
// the fields in order (pairs of name and value; names beginning "command"
// are requests to the servers).
function post(next, fields) {
  var f = document.createElement('form');
  f.method = 'post';
  f.action = '/cgi-bin/formcgi';
  f.acceptCharset = 'ISO-8859-1';
  function add(n, v) {
    var i = document.createElement('input');
    i.type = 'hidden'; i.name = n; i.value = v;
    f.appendChild(i);
  }
  add('userid', SID);
  add('fileName', next);
  for (var k = 0; k < fields.length; k += 2) add(fields[k], fields[k + 1]);
  document.body.appendChild(f);
  f.submit();
  return false;
}

// A value that may travel inside a request: no field separator, no line
// break, not empty unless allowed.
function clean(value, what, may_be_empty) {
  if ((!may_be_empty && value === '') || value.indexOf(SEP) >= 0 || /[\r\n]/.test(value)) {
    alert('Invalid ' + what + '.');
    return null;
  }
  return value;
}
// Blanks travel in page addresses as *^*.
function mark(value) { return value.split(' ').join('*^*'); }

function checkedRows(scope, prefix) {
  var out = [];
  var boxes = scope.querySelectorAll('input[type=checkbox][id^="' + prefix + '"]');
  for (var i = 0; i < boxes.length; i++) {
    if (!boxes[i].checked) continue;
    var n = boxes[i].id.substring(prefix.length);
    out.push({n: n, box: boxes[i], name: ($('usrnm' + n) || {}).value, number: ($('phno' + n) || {}).value});
  }
  return out;
}
function selectAll(scope, prefix) {
  var boxes = (scope.querySelectorAll ? scope : document).querySelectorAll('input[type=checkbox][id^="' + prefix + '"]');
  for (var i = 0; i < boxes.length; i++) boxes[i].checked = true;
}
function submitpg(name, id) {
  var n = parseInt(($('pg_no') || {}).value, 10), max = parseInt(($('max_pg_no') || {}).value, 10);
  if (!(n >= 1 && n <= max)) { alert('Enter a page number from 1 to ' + max + '.'); return; }
  var start = (n - 1) * 10 + 1;
  var q = location.search.substring(1).split('&');
  if (name === 'smsPhone.html') go(name, q[1] || '[null]', start, 5);
  else if (name === 'smsInbox.html') go(name, start, q[2] || 1);
  else if (name === 'smsGroups.html') go(name, 0, start);
  else go(name, start);
}
function countChars(area, counter, limit) {
  var left = limit - area.value.length;
  if (left < 0) { area.value = area.value.substring(0, limit); left = 0; }
  $(counter).textContent = left + ' characters left';
}
function openwin(url) {
  window.open(url, 'picker', 'width=520,height=560,scrollbars=yes');
  return false;
}

// Address book
function searchBook(form) {
  var t = form.search.value.trim();
  go('smsPhone.html', t === '' ? '[null]' : encodeURIComponent(mark(t)), 1, 5);
  return false;
}
function viewdesc(n) { openwin(page('viewDescription.html', n)); return false; }
function replace_space(url, n) { location.href = url + '&' + n; }
function deleteEntries(form) {
  var rows = checkedRows(form, 'list');
  if (!rows.length) { alert('Select the entries to delete.'); return; }
  if (!confirm('Delete ' + rows.length + ' entries?')) return;
  var cmd = 'del-sms phone_book ';
  rows.forEach(function (r) { cmd += r.name + SEP + r.number + SEP; });
  post('smsPhone.html?[null]&1&5', ['commandDel', cmd]);
}
function addEntry() {
  var name = clean($('name').value.trim(), 'name'), number = clean($('number').value.trim(), 'number');
  var descr = clean($('descrp').value, 'description', true);
  if (name === null || number === null || descr === null) return false;
  var cmd = 'add-sms phone_book ' + name + SEP + number + SEP + descr + SEP;
  return post('smsPhone.html?[null]&1&5', ['commandAdd', cmd]);
}
function editEntry() {
  var name = clean($('newname').value.trim(), 'name'), number = clean($('newphno').value.trim(), 'number');
  var descr = clean($('newdescrp').value, 'description', true);
  if (name === null || number === null || descr === null) return false;
  var cmd = 'edit-sms phone_book ' + $('oldname').value + SEP + $('oldphno').value + SEP + name + SEP + number + SEP + descr + SEP;
  return post('smsPhone.html?[null]&1&5', ['commandEdit', cmd]);
}

// Groups
function editgrp(url, name, start) { location.href = url + '&' + encodeURIComponent(mark(name)) + '&' + start; }
function groupMembersPicked() {
  var rows = document.querySelectorAll('#members_pick tr'), out = '';
  for (var i = 0; i < rows.length; i++) {
    var box = rows[i].querySelector('input[type=checkbox]');
    if (box && box.checked) out += rows[i].cells[1].textContent + SEP + rows[i].cells[2].textContent + SEP;
  }
  return out;
}
function createGroup() {
  var name = clean($('grpname').value.trim(), 'group name');
  if (name === null) return false;
  return post('smsGroups.html?0&1', ['commandAdd', 'add-sms groups ' + name + SEP + groupMembersPicked()]);
}
function deleteGroups(form) {
  var boxes = form.querySelectorAll('input[type=checkbox][id^="grp"]:checked'), cmd = 'del-sms groups ';
  if (!boxes.length) { alert('Select the groups to delete.'); return; }
  for (var i = 0; i < boxes.length; i++) cmd += boxes[i].value + SEP;
  post('smsGroups.html?0&1', ['commandDel', cmd]);
}
function editgrpname(form) {
  var old = $('groupname').value, name = clean(form.grpnm.value.trim(), 'group name');
  if (name === null) return false;
  form.commandVal1.value = 'edit-sms groups ' + old + SEP + name + SEP;
  return true;
}
function addMembers(name) { openwin(page('viewPhoneBook.html', '[null]', 1) + '&' + encodeURIComponent(mark(name))); }
function delelem(form) {
  var rows = checkedRows(form, 'list');
  if (!rows.length) { alert('Select what to delete.'); return; }
  if (form.id === 'frm_users') {
    var fields = [];
    rows.forEach(function (r, i) { fields.push('command' + i, 'del sms-user ' + r.box.value); });
    post('smsUsers.html?1', fields);
    return;
  }
  var g = $('groupname').value, cmd = 'del-sms group ' + g + SEP;
  rows.forEach(function (r) { cmd += r.name + SEP + r.number + SEP; });
  post('smsEditgrp.html?' + mark(g) + '&1', ['commandDel', cmd]);
}
// Pickers opened from another page hand their choice back to it.
function post_value(doc) {
  var rows = checkedRows(doc, 'list');
  var target = window.opener && window.opener.pickerChosen;
  if (!rows.length) { alert('Select at least one entry.'); return; }
  if (target) window.opener.pickerChosen(rows.map(function (r) {
    return {name: r.name || r.box.value, number: r.number || ''};
  }), ($('groupname') || {}).value || '');
  window.close();
}
function post_values(n) {
  if (window.opener && window.opener.preconfChosen)
    window.opener.preconfChosen($('preconf' + n).value, $('enctype' + n).value, $('togroups' + n).value);
  window.close();
}

// Inbox and outbox
function changeColor(name, modem) { go(name, 1, modem); return false; }
function cleanInbox(modem) {
  if (confirm('Delete every message of this modem\'s inbox?'))
    post('smsInbox.html?1&' + modem, ['command1', 'set clean-store inbox x ' + modem]);
}
function cleanOutbox(user) {
  if (confirm('Delete every message of the outbox?'))
    post('smsSent.html?1', ['command1', 'set clean-store outbox x ' + user]);
}

// Triggers
function deleteTriggers(form, kind) {
  var boxes = form.querySelectorAll('input[type=checkbox]:checked'), fields = [];
  if (!boxes.length) { alert('Select what to delete.'); return; }
  // Delete from the last so the numbers of the others stay valid.
  for (var i = boxes.length - 1; i >= 0; i--) fields.push('command' + i, 'del-sms trigger ' + kind + ' ' + boxes[i].value + SEP);
  post(kind === 'sms' ? 'trigSms.html?1' : 'trigPreconfsms.html?1', fields);
}
function deleteSenders(doc) {
  var rows = checkedRows(doc, 'list'), cmd = 'del-sms trigger auth-list ';
  if (!rows.length) { alert('Select what to delete.'); return; }
  rows.forEach(function (r) { cmd += r.name + SEP + r.number + SEP; });
  post('trigAuthlist.html?1', ['commandDel', cmd]);
}
function deleteOption(id) {
  var s = $(id);
  for (var i = s.options.length - 1; i >= 0; i--) if (s.options[i].selected) s.remove(i);
  return false;
}

// Encoding help links of the send and trigger pages.
function encHelp(text) { var e = $('enc'); if (e) e.textContent = text; }
function get7bitLink() { encHelp('GSM 7-bit text, 160 characters per message.'); }
function getextLink() { encHelp('8-bit text, 140 characters per message.'); }
function getUnicodeLink() { encHelp('Unicode text, 70 characters per message.'); }
function handleOnChange(sel) { [get7bitLink, getextLink, getUnicodeLink][parseInt(sel.value, 10) || 0](); }

// Settings
function setting(next, command) { return post(next, ['command1', command]); }
function enablefld(box) { $('maxdigits').disabled = box.checked; }
function resetModem(m) { if (confirm('Reset modem ' + m + '?')) post('adminTools.html?' + m, ['command1', 'sms-modem-reset ' + m]); }
function cancelJobs() { if (confirm('Cancel the queued jobs?')) post('adminTools.html?1', ['command1', 'sms-jobs-cancel ' + $('jobprio').value]); }
// Selects preset from a hidden field holding the stored value.
function preset(select, stored) {
  var s = $(select), v = ($(stored) || {}).value;
  if (s && v !== undefined) for (var i = 0; i < s.options.length; i++) if (s.options[i].value === v) s.selectedIndex = i;
}

// Menus: the sections of MENU (header.js or header_usr.js) and the SMS
// pages of SMS_LINKS (links/sms.js or links/sms_usr.js).
function linkTo(item) { return page.apply(null, item.slice(1)); }
function mainlinks(title, help) {
  var nav = document.createElement('nav');
  nav.id = 'menu';
  nav.setAttribute('aria-label', 'Main menu');
  var html = '<a class="brand" href="' + page('home.html') + '">SMS Gateway</a><ul>';
  (window.MENU || []).forEach(function (section) {
    var items = section[1] || window.SMS_LINKS || [];
    html += '<li><details><summary>' + section[0] + '</summary><ul>';
    items.forEach(function (item) {
      var here = item[0] === title ? ' aria-current="page"' : '';
      html += '<li><a id="nav_' + item[1].replace('.html', '') + '" href="' + linkTo(item) + '"' + here + '>' + item[0] + '</a></li>';
    });
    html += '</ul></details></li>';
  });
  html += '<li><a id="nav_logout" href="/login.html">Logout</a></li></ul>';
  nav.innerHTML = html;
  var top = $('top') || document.body;
  top.appendChild(nav);
  if (help) top.setAttribute('data-help', help);
}
function sublinks(title) { document.title = title + ' - SMS Gateway'; }
function dispsmslinks(title) {
  var h = $('page_title');
  if (h && !h.textContent) h.textContent = title;
}
function dispadminlinks(title) { dispsmslinks(title); }
