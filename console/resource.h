// Resource and control IDs of the main dialog. The numbers are the dialog's own and are kept
// as they are: handlers, tests and anything sending a command from outside use them.
#pragma once

inline constexpr int IDD_ORLIN_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;  // the application icon

inline constexpr int IDC_STATIC = -1;  // labels and group boxes that the code never addresses

inline constexpr int IDC_PORT = 1001;
inline constexpr int IDC_BAUD = 1002;
inline constexpr int IDC_OPEN = 1003;
inline constexpr int IDC_CLOSE = 1004;
// Beyond the dialog table: reopen the port by itself when a lost device comes back.
inline constexpr int IDC_RECONNECT = 1005;
inline constexpr int IDC_GET_STATUS = 1006;
inline constexpr int IDC_NAME = 1010;
inline constexpr int IDC_ADMIN = 1011;
// Beyond the dialog table: Enroll sends the five-direction procedure while checked.
inline constexpr int IDC_FIVE_DIRECTIONS = 1012;
inline constexpr int IDC_TIMEOUT = 1013;
inline constexpr int IDC_ENROLL5 = 1014;  // a command only: the dialog has no control for it
inline constexpr int IDC_ENROLL1 = 1015;
inline constexpr int IDC_VERIFY = 1020;
inline constexpr int IDC_RESET = 1021;
inline constexpr int IDC_USER_ID = 1030;
inline constexpr int IDC_DEL_ID = 1033;
inline constexpr int IDC_DEL_ALL = 1034;
inline constexpr int IDC_LIST_ALL = 1035;
inline constexpr int IDC_IMAGE_NUMBER = 1040;  // read by the snapshot; no control, so always empty
inline constexpr int IDC_SNAP_UPLOAD = 1042;
inline constexpr int IDC_TEMPLATE_DOWNLOAD = 1050;
inline constexpr int IDC_TEMPLATE_UPLOAD = 1051;
inline constexpr int IDC_TEMPLATE_ID = 1052;
inline constexpr int IDC_GET_INFO = 1054;
inline constexpr int IDC_LOG = 1100;
inline constexpr int IDC_VIDEO = 2002;
inline constexpr int IDC_PICTURE = 2003;
inline constexpr int IDC_GET_DUP_FLAG = 2004;
inline constexpr int IDC_SET_DUP_FLAG = 2005;
// The strip below the log pane and the picture control.
inline constexpr int IDC_CANCEL = 2010;       // ends the running exchange as RESET does
inline constexpr int IDC_PROGRESS = 2011;     // bytes moved of the transfer's total
inline constexpr int IDC_TIME_LEFT = 2012;    // beside the bar, in words: bytes, time left
inline constexpr int IDC_TIMESTAMPS = 2013;   // prefix the pane's lines with the time
inline constexpr int IDC_BACKUP_MENU = 2014;  // the button of the menu of the two below
inline constexpr int IDC_BACKUP_ALL = 2015;   // every user into a folder (a menu entry)
inline constexpr int IDC_RESTORE = 2016;      // the users of such a folder into the module
// Beside the log pane: its tab, and the tab of the module's users in its place.
inline constexpr int IDC_LOG_TABS = 2020;
inline constexpr int IDC_USERS = 2021;
// In the picture area after an enrollment: the next person, and a verification right after.
inline constexpr int IDC_NEXT_PERSON = 2022;
inline constexpr int IDC_CHECK_WITH_VERIFY = 2023;
