/* resource.h: the names of the program's resources, as the resource script and the code share
   them: the title string, the form templates, the menu's commands, the main window's buttons
   and the controls of each form. */
#pragma once

/* String table */
#define IDS_TITLE          1    /* "Quintara": class name, caption and icon name */

/* Form templates */
#define IDD_SEARCHBAR      1
#define IDD_EDITFORM       2
#define IDD_LISTFORM       3
#define IDD_INFOFORM       5

/* Menu "CallMenu" */
#define IDM_DELETE         40   /* Database, Delete */
#define IDM_INFO           60   /* Help, Info */
#define IDM_EXIT           70   /* Database, Exit */
#define IDM_UPDATE         80   /* Database, Update */
#define IDM_HELP           90   /* Help, Help */

/* Buttons of the main window */
#define IDC_ADDTOLIST      20   /* "Add to list" */
#define IDC_PICTURE        30   /* "Picture" */

/* Edit form: labels 101 to 113, then the fields of the record's thirteen texts in their order */
#define IDC_FIRSTLABEL     101
#define IDC_CALL           201
#define IDC_OLDCALL        202
#define IDC_NAME           203
#define IDC_GEBURTSTAG     204
#define IDC_STRASSE        205
#define IDC_PLZ            206
#define IDC_ORT            207
#define IDC_DOK            208
#define IDC_QTH_LOC        209
#define IDC_TEL            210
#define IDC_E_MAIL         211
#define IDC_PR_ADR         212
#define IDC_NOTIZ          213
#define IDC_EDITOK         115
#define IDC_EDITCANCEL     116

/* Search bar */
#define IDC_SEARCHTEXT     121
#define IDC_SEARCH         214
#define IDC_SEARCHSPACER   117

/* List form */
#define IDC_LIST           215
#define IDC_LISTSPACER     118

/* Info form */
#define IDC_INFOOK         122
