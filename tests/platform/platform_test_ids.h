/* Ids of the platform tests' own resources, shared by the resource script
   and the tests. */
#ifndef PLATFORM_TEST_IDS_H
#define PLATFORM_TEST_IDS_H

#define IDC_NAME 101
#define IDC_LIST 102
#define IDC_UNIT 103
#define IDC_SINGLE 104
#define IDC_DIFFERENTIAL 105
#define IDC_PROTECT 106
#define IDC_CUSTOM 107
#define IDC_DISABLED_EDIT 108
#define IDC_HELP_BUTTON 9

#define IDS_HELLO 1
#define IDS_LATIN 2
#define IDS_MENU_TEXT 4991

#define IDM_OPEN 100
#define IDM_EXIT 101
#define IDM_SETUP 200

#endif
