// The window of productgrid-lite and pricegrid: a caption, the grid and the
// buttons "Add item", "Remove item" and "Save".
#include "productgrid.h"

#include "db/cancel.h"
#include "db/error_report.h"
#include "ui/busy.h"
#include "ui/find_bar.h"
#include "ui/grid_keys.h"
#include "ui/outcome.h"
#include "app/startup.h"
#include "ui/unsaved.h"
#include "ui/widgets.h"

namespace {

// The window's box, which gets the grid's scrolled window and, once the
// rows are in, the button row.
GtkWidget *window_box = NULL;
GtkWidget *grid_scroller = NULL;

void load_grid_again();

// Loads the grid and builds it with the buttons below it. The load can be
// cancelled (the window is shown in the busy state when it is slow): then
// neither grid nor buttons are there, no Save can write an empty grid over
// table test, and a Load button beside the outcome line loads again.
void load_grid() {
  GtkTreeModel *model = NULL, *list = NULL;
  GtkWidget *view = NULL;
  bool cancelled = false;
  {
    BusyScope busy;
    busy_show_when_slow();
    // Escape or Cancel ends the data statement on the server.
    CancelTarget on(session);
    view = create_grid_view(&model, &list, false, &cancelled);
  }
  if (!view) {
    tell_outcome(NL, outcome_refused(FIRST_LOAD_CANCELLED_TEXT, START_LOAD_CANCELLED_WINDOW_TEXT));
    offer_load_again(load_grid_again);
    return;
  }
  gtk_container_add(GTK_CONTAINER(grid_scroller), view);
  watch_unsaved(window, "Gridora", save_items, model);

  GtkWidget *buttons = gtk_hbox_new(TRUE, 4);
  gtk_box_pack_start(GTK_BOX(window_box), buttons, FALSE, FALSE, 0);
  GtkWidget *add = pack_button(buttons, "Add item", G_CALLBACK(add_item), model);
  GtkWidget *remove = pack_button(buttons, "Remove item", G_CALLBACK(remove_item), view);
  GtkWidget *save = pack_button(buttons, "Save", G_CALLBACK(save_items), model);
  gtk_widget_set_tooltip_text(add, "Add an item (Insert)");
  gtk_widget_set_tooltip_text(remove, "Remove the selected item (Delete)");
  gtk_widget_set_tooltip_text(save, "Save the list to table test (Ctrl+S)");
  GridKeys keys = {G_CALLBACK(add_item),
                   model,
                   G_CALLBACK(remove_item),
                   view,
                   G_CALLBACK(save_items),
                   model,
                   true,
                   product_cell_null,
                   set_cell_null};
  attach_grid_keys(view, keys);
}

void load_grid_again() {
  if (!window)
    return;
  load_grid();
  gtk_widget_show_all(window);
}

} // namespace

GtkWidget *build_button_window() {
  new_main_window("Gridora", &window);

  window_box = gtk_vbox_new(FALSE, 5);
  gtk_container_add(GTK_CONTAINER(window), window_box);
  // The caption tells the outcome of the later saves, and of the load at
  // start when it failed.
  GtkWidget *caption = gtk_label_new("Gridora (you can edit the cells!)");
  gtk_box_pack_start(GTK_BOX(window_box), caption, FALSE, FALSE, 0);
  set_outcome_label(caption, NULL);

  grid_scroller = new_grid_scroller();
  gtk_box_pack_start(GTK_BOX(window_box), grid_scroller, TRUE, TRUE, 0);
  pack_grid_tools(caption, grid_scroller);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);

  load_grid();
  gtk_widget_show_all(window);
  return window;
}

int run_button_program(int argc, char **argv, const ProductProgram &p) {
  program = &p;
  if (!connect_from_command_line(argc, argv, session))
    return 1;
  gtk_init(&argc, &argv);
  build_button_window();
  gtk_main();
  // The connections end with a goodbye to the server, not a cut.
  reset_productgrid_state();
  return 0;
}
