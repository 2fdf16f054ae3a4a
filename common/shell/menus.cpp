/*
 * Builds the window's menu bar from static tables and carries out what its items do. add_menu
 * turns the tables into actions, and the markup in ui_info places them by name, so a name used
 * there must match a table row. The record items look up the ShellProgram in use at each
 * activation, so the tables need no knowledge of the program. use_shell_program must have run, and
 * the window and vbox slots must be filled, before add_menu.
 */
#include "shell/shell.h"

#include "ui/grid_keys.h"
#include "ui/unsaved.h"

namespace {
GtkUIManager *ui_manager = NULL;
// Set while a toggle action that ends the program is set back: its next
// activation only restores the state. ("activate" does not recurse: the
// toolkit runs it again once the current emission is over.)
bool restoring_toggle = false;

// The menu items of the program's record handlers.
void new_record(GtkAction *) {
  shell_in_use().add(NULL, NULL);
}

void save_records(GtkAction *) {
  shell_in_use().save(NULL, NULL);
}

void delete_record(GtkAction *) {
  shell_in_use().remove(NULL, NULL);
}
} // namespace

// The columns are name, stock icon, label, shortcut, tooltip and callback. A callback gets the
// action first and the user data second; add_menu passes NULL as user data, so about_cb opens its
// box without a parent window.
const GtkActionEntry entries[] = {
    {"EditMenu", NULL, "_Edit", NULL, NULL, NULL},
    {"PreferencesMenu", NULL, "_Preferences", NULL, NULL, NULL},
    {"ColorMenu", NULL, "_Color", NULL, NULL, NULL},
    {"ShapeMenu", NULL, "_Shape", NULL, NULL, NULL},
    {"HelpMenu", NULL, "_Help", NULL, NULL, NULL},
    {"New", "gtk-new", "_New", "<control>N", "Create a new record", G_CALLBACK(new_record)},
    {"Open", "gtk-open", "_Open", "<control>O", "Open a file",
     G_CALLBACK(interactive_dialog_clicked)},
    {"Save", "gtk-save", "_Save", "<control>S", "Save current recordset", G_CALLBACK(save_records)},
    {"Delete", "gtk-delete", "_Delete", "<control>D", "Delete a record", G_CALLBACK(delete_record)},
    {"Quit", "gtk-quit", "_Quit", "<control>Q", "Quit", G_CALLBACK(activate_action)},
    {"About", NULL, "_About", "<control>A", "About", G_CALLBACK(about_cb)},
    {"Logo", "demo-gtk-logo", NULL, NULL, "GTK+", G_CALLBACK(activate_action)},
};
// Counted here, since the header declares the array without a size and other files cannot use
// G_N_ELEMENTS on it.
const guint n_entries = G_N_ELEMENTS(entries);

// The last column is the starting state: Bold begins switched on, so the first click switches it
// off and runs activate_action.
const GtkToggleActionEntry toggle_entries[] = {
    {"Bold", "gtk-bold", "_Bold", "<control>B", "Bold", G_CALLBACK(activate_action), TRUE},
};
const guint n_toggle_entries = G_N_ELEMENTS(toggle_entries);

const GtkRadioActionEntry color_entries[] = {
    {"Red", NULL, "_Red", "<control>R", "Blood", COLOR_RED},
    {"Green", NULL, "_Green", "<control>G", "Grass", COLOR_GREEN},
    {"Blue", NULL, "_Blue", "<control>B", "Sky", COLOR_BLUE},
};
const guint n_color_entries = G_N_ELEMENTS(color_entries);

const GtkRadioActionEntry shape_entries[] = {
    {"Square", NULL, "_Square", "<control>S", "Square", SHAPE_SQUARE},
    {"Rectangle", NULL, "_Rectangle", "<control>R", "Rectangle", SHAPE_RECTANGLE},
    {"Oval", NULL, "_Oval", "<control>O", "Egg", SHAPE_OVAL},
};
const guint n_shape_entries = G_N_ELEMENTS(shape_entries);

const gchar ui_info[] = "<ui>"
                        "  <menubar name='MenuBar'>"
                        "    <menu action='EditMenu'>"
                        "      <menuitem action='New'/>"
                        "      <menuitem action='Open'/>"
                        "      <menuitem action='Save'/>"
                        "      <menuitem action='Delete'/>"
                        "      <separator/>"
                        "      <menuitem action='Quit'/>"
                        "    </menu>"
                        "    <menu action='PreferencesMenu'>"
                        "      <menu action='ColorMenu'>"
                        "\t<menuitem action='Red'/>"
                        "\t<menuitem action='Green'/>"
                        "\t<menuitem action='Blue'/>"
                        "      </menu>"
                        "      <menu action='ShapeMenu'>"
                        "        <menuitem action='Square'/>"
                        "        <menuitem action='Rectangle'/>"
                        "        <menuitem action='Oval'/>"
                        "      </menu>"
                        "      <menuitem action='Bold'/>"
                        "    </menu>"
                        "    <menu action='HelpMenu'>"
                        "      <menuitem action='About'/>"
                        "    </menu>"
                        "  </menubar>"
                        "  <toolbar  name='ToolBar'>"
                        "    <toolitem action='Open'/>"
                        "    <toolitem action='Quit'/>"
                        "    <separator action='Sep1'/>"
                        "    <toolitem action='Logo'/>"
                        "  </toolbar>"
                        "</ui>";

// Ends the program unless the user chooses to stay. For Bold, when the user stays: the click turns
// it from on to off, may_discard_edits returns false, the flag is set and Bold is switched on
// again; that second activation finds the flag, clears it and returns without asking twice.
void activate_action(GtkAction *action) {
  if (restoring_toggle) {
    restoring_toggle = false;
    return;
  }
  g_log(NULL, G_LOG_LEVEL_MESSAGE, "Action \"%s\" activated", gtk_action_get_name(action));
  if (!may_discard_edits(DISCARD_BY_CLOSING)) {
    // The user stays: a toggle (Bold) gets its state back.
    if (GTK_IS_TOGGLE_ACTION(action)) {
      GtkToggleAction *toggle = GTK_TOGGLE_ACTION(action);
      // Set before the state changes, because that change activates the action again and the flag
      // must be up by then.
      restoring_toggle = true;
      gtk_toggle_action_set_active(toggle, !gtk_toggle_action_get_active(toggle));
    }
    return;
  }
  // The slot is null once the window has been destroyed, so a late activation does not destroy it
  // twice.
  GtkWidget *window = *shell_in_use().window;
  if (window)
    gtk_widget_destroy(window);
}

// Serves both radio groups: `current` is the item now selected, and the choice is only logged.
void activate_radio_action(GtkAction *, GtkRadioAction *current) {
  g_log(NULL, G_LOG_LEVEL_MESSAGE, "Radio action \"%s\" selected",
        gtk_action_get_name(GTK_ACTION(current)));
}

GtkUIManager *menu_ui_manager() {
  return ui_manager;
}

void add_menu() {
  GtkActionGroup *actions = gtk_action_group_new("Actions");
  gtk_action_group_add_actions(actions, entries, n_entries, NULL);
  gtk_action_group_add_toggle_actions(actions, toggle_entries, n_toggle_entries, NULL);
  // COLOR_RED here and SHAPE_OVAL below pick the starting item, matched against the value column
  // of each table.
  gtk_action_group_add_radio_actions(actions, color_entries, n_color_entries, COLOR_RED,
                                     G_CALLBACK(activate_radio_action), NULL);
  gtk_action_group_add_radio_actions(actions, shape_entries, n_shape_entries, SHAPE_OVAL,
                                     G_CALLBACK(activate_radio_action), NULL);

  ui_manager = gtk_ui_manager_new();
  gtk_ui_manager_insert_action_group(ui_manager, actions, 0);
  // The manager holds its own reference after the insert, so the one from creation is dropped.
  g_object_unref(actions);
  // Without this the shortcuts would do nothing, since it is the window that receives the keys.
  gtk_window_add_accel_group(GTK_WINDOW(*shell_in_use().window),
                             gtk_ui_manager_get_accel_group(ui_manager));

  GError *error = NULL;
  // The -1 means the text is zero-terminated. A failure is logged and not fatal: if the lookup
  // below then finds no bar, the window goes on without one.
  if (!gtk_ui_manager_add_ui_from_string(ui_manager, ui_info, -1, &error)) {
    g_log(NULL, G_LOG_LEVEL_MESSAGE, "building menus failed: %s", error->message);
    g_error_free(error);
  }
  GtkWidget *bar = gtk_ui_manager_get_widget(ui_manager, "/MenuBar");
  if (bar) {
    gtk_box_pack_start(GTK_BOX(*shell_in_use().vbox), bar, FALSE, FALSE, 0);
    // A menu opened with the mouse takes the keyboard, which would drop
    // what is being typed in a cell: the edit ends first, as Return ends it.
    end_cell_edit_on_press(bar);
  }
}
