// The menu of a web user who is not the administrator.
var MENU = [['SMS', null]];
