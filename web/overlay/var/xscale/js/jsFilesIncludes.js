// Pickers of the send page.
'use strict';
function pickContacts() { return openwin(page('viewPhoneBook.html', '[null]', 1)); }
function pickGroups() { return openwin(page('viewGrp.html', 'group_display', 1)); }
function pickPreconf() { return openwin(page('viewPreconfsms.html', 1)); }
