/*
 * Gives the grid in a scroller a find bar, a row filter and a row count, all kept in one ToolsBar
 * that hangs on the scroller as object data and is freed with it. A tree view added to the
 * scroller becomes the grid served, and functions that are given a view find its ToolsBar through
 * the view's parent, so they have nothing to work on before pack_grid_tools(). Typed text goes
 * straight to a search, or, with the filter box on, waits for a short timeout that filters first
 * and then searches. Changes of the store's rows reach the count through an idle callback.
 */
#include "ui/find_bar.h"

#include "ui/grid_export.h"
#include "ui/grid_filter.h"
#include "ui/grid_keys.h"
#include "ui/grid_menu.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <vector>

namespace {

const char *const BAR_KEY = "grid-tools-bar";
// How long the filter waits for more typing before it chooses its rows.
const guint FILTER_DELAY_MS = 150;

// The state of one scroller's tools. It holds a reference of its own on `bar` only; the other
// widgets belong to their containers, and `view` and `store` are weak pointers that turn NULL when
// their object goes. Since GObject keeps the addresses of those two fields, a ToolsBar must stay
// at one place in memory.
struct ToolsBar {
  GtkWidget *bar = NULL;
  GtkWidget *find_box = NULL;   // the entry's line
  GtkWidget *options = NULL;    // the boxes
  GtkWidget *window_box = NULL; // the box of the window the bar goes into
  // `packed`: the bar has been put into the window, at its first opening. `alive`: the bar is not
  // destroyed yet; once it is false, the entry, the boxes and the status label must not be
  // touched.
  bool packed = false, alive = true;
  gulong bar_handler = 0, count_handler = 0, menu_bar_handler = 0;
  // Where the count is shown: a label beside the caption, or drawn on the
  // menu bar.
  GtkWidget *menu_bar = NULL;
  GtkWidget *caption = NULL; // the outcome label the count is beside
  guint aside_idle = 0;
  std::string count_text;
  GtkWidget *entry = NULL;
  GtkWidget *filter = NULL;
  GtkWidget *nulls = NULL;
  GtkWidget *status = NULL;
  GtkWidget *count = NULL;
  GtkWidget *scroller = NULL;
  GtkTreeView *view = NULL;   // the grid served now (weak)
  GtkTreeModel *store = NULL; // its store, whose rows are counted (weak)
  // These handler ids belong to `store` and mean something only while it is set.
  gulong inserted = 0, deleted = 0;
  // The ids of the pending callbacks, 0 when none waits. Each callback gets the ToolsBar as its
  // data, so free_bar must remove them.
  guint count_idle = 0;
  guint filter_timeout = 0;
  bool setting = false; // the boxes are set by the program, not clicked
};

// The bars of every window.
std::vector<ToolsBar *> bars;

ToolsBar *bar_of_scroller(GtkWidget *scroller) {
  return scroller ? static_cast<ToolsBar *>(g_object_get_data(G_OBJECT(scroller), BAR_KEY)) : NULL;
}

// NULL also when the bar was destroyed or now serves another grid, so a caller that gets a
// ToolsBar here can use its widgets for `view`.
ToolsBar *bar_of(GtkTreeView *view) {
  GtkWidget *parent = view ? gtk_widget_get_parent(GTK_WIDGET(view)) : NULL;
  ToolsBar *b = bar_of_scroller(parent);
  return b && b->alive && b->view == view ? b : NULL;
}

// With no grid the text is empty, which clears the count. An unchanged text returns early, so that
// neither the label nor the menu bar is drawn again for nothing.
void update_count(ToolsBar *b) {
  std::string text;
  if (b->view) {
    int shown = 0, total = 0;
    grid_row_counts(b->view, &shown, &total);
    text = row_count_text(shown, total, grid_filtered(b->view));
  }
  if (text == b->count_text)
    return;
  b->count_text = text;
  if (b->count)
    gtk_label_set_text(GTK_LABEL(b->count), text.c_str());
  if (b->menu_bar)
    gtk_widget_queue_draw(b->menu_bar);
}

// The count's text is small, so that it takes little room.
PangoAttrList *small_text() {
  PangoAttrList *small = pango_attr_list_new();
  pango_attr_list_insert(small, pango_attr_scale_new(PANGO_SCALE_SMALL));
  return small;
}

// The caller owns the layout and must unref it. The layout takes its own reference on the
// attributes, so the one held here is dropped.
PangoLayout *small_layout(GtkWidget *widget, const std::string &text) {
  PangoLayout *layout = gtk_widget_create_pango_layout(widget, text.c_str());
  PangoAttrList *small = small_text();
  pango_layout_set_attributes(layout, small);
  pango_attr_list_unref(small);
  return layout;
}

// In a window with a menu bar, the count is drawn at the bar's right end,
// where its menus leave room; it takes none of the outcome line's.
gboolean draw_count(GtkWidget *menu_bar, GdkEventExpose *event, gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  if (b->count_text.empty())
    return FALSE;
  GtkAllocation bar;
  gtk_widget_get_allocation(menu_bar, &bar);
  int used = 0;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu_bar));
  for (GList *l = items; l; l = l->next) {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(l->data), &a);
    // A hidden menu item takes no room, whatever allocation it still has.
    if (gtk_widget_get_visible(GTK_WIDGET(l->data)))
      used = std::max(used, a.x + a.width);
  }
  g_list_free(items);
  PangoLayout *layout = small_layout(menu_bar, b->count_text);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // The text ends 6 pixels before the right edge and needs 8 free pixels after the last menu. In a
  // bar 400 wide, a text 80 wide starts at 314 and is drawn only if the menus end at 306 or
  // before; otherwise it is left out.
  int x = bar.width - w - 6, y = (bar.height - h) / 2;
  if (x >= used + 8)
    gtk_paint_layout(gtk_widget_get_style(menu_bar), gtk_widget_get_window(menu_bar),
                     GTK_STATE_NORMAL, TRUE, &event->area, menu_bar, "label", x, y, layout);
  g_object_unref(layout);
  return FALSE;
}

void menu_bar_gone(GtkWidget *, gpointer data) {
  static_cast<ToolsBar *>(data)->menu_bar = NULL;
}

gboolean count_due(gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  // Returning FALSE removes this source, so its id is forgotten here: kept, it would stop
  // schedule_count from queuing another one.
  b->count_idle = 0;
  update_count(b);
  return FALSE;
}

// Many rows come and go at once (a load, a paste): the count is set once
// they are in.
void schedule_count(ToolsBar *b) {
  // One pending callback serves all the signals before it: a thousand rows inserted in one go
  // count once. This priority runs before GTK resizes and repaints, so the new count is in that
  // repaint.
  if (!b->count_idle)
    b->count_idle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, count_due, b, NULL);
}

void rows_changed(GtkTreeModel *, GtkTreePath *, gpointer data) {
  schedule_count(static_cast<ToolsBar *>(data));
}

void row_inserted(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer data) {
  schedule_count(static_cast<ToolsBar *>(data));
}

// Moves the row signals and the weak pointer from the old store to `store`, which may be NULL. The
// same store again returns at once, which keeps the handlers from being connected twice. If the
// old store was finalized meanwhile, `b->store` is already NULL and its handlers went with it.
void watch_store(ToolsBar *b, GtkTreeModel *store) {
  if (b->store == store)
    return;
  if (b->store) {
    g_signal_handler_disconnect(b->store, b->inserted);
    g_signal_handler_disconnect(b->store, b->deleted);
    g_object_remove_weak_pointer(G_OBJECT(b->store), (gpointer *)&b->store);
  }
  b->store = store;
  if (!store)
    return;
  g_object_add_weak_pointer(G_OBJECT(store), (gpointer *)&b->store);
  b->inserted = g_signal_connect(store, "row-inserted", G_CALLBACK(row_inserted), b);
  b->deleted = g_signal_connect(store, "row-deleted", G_CALLBACK(rows_changed), b);
}

// Makes the filter box show whether the grid is filtered. `setting` tells box_toggled that this is
// no click, which would otherwise apply the filter again.
void show_filter_state(ToolsBar *b) {
  if (!b->alive)
    return;
  b->setting = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->filter), b->view && grid_filtered(b->view));
  b->setting = false;
  update_count(b);
}

// Called for a view whose filter changed, by whichever way. The store is looked up again, since
// the rows to be counted may be in another one by now.
void filter_changed(GtkTreeView *view) {
  ToolsBar *b = bar_of(view);
  if (b) {
    watch_store(b, grid_store(view));
    show_filter_state(b);
  }
}

std::string entry_text(ToolsBar *b) {
  return gtk_entry_get_text(GTK_ENTRY(b->entry));
}

bool nulls_asked(ToolsBar *b) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b->nulls));
}

// `from_cursor` lets the cursor's own cell match: typing one more letter then stays on a cell that
// still fits, while the next and previous buttons pass false to step off it.
void search(ToolsBar *b, bool backward, bool from_cursor) {
  if (!b->view || !b->alive)
    return;
  std::string text = entry_text(b);
  // An empty text counts as found: the cursor stays where it is and an earlier "No match" is
  // cleared.
  bool found = text.empty() || find_in_grid(b->view, text, nulls_asked(b), backward, from_cursor);
  gtk_label_set_text(GTK_LABEL(b->status), found ? "" : "No match");
}

void apply_filter(ToolsBar *b) {
  if (!b->view || !b->alive)
    return;
  // Read before the filter is changed: that change can come back through filter_changed, which
  // sets the box to whether the grid is filtered. The user's choice is put back from this value
  // below.
  bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b->filter));
  if (on)
    set_grid_filter(b->view, entry_text(b), nulls_asked(b));
  else
    end_grid_filter(b->view);
  // An empty text shows every row: the box stays as the user set it.
  b->setting = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->filter), on);
  b->setting = false;
  update_count(b);
}

gboolean filter_due(gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  b->filter_timeout = 0;
  // The filter goes first, so that the search runs over the rows it leaves.
  apply_filter(b);
  search(b, false, true);
  return FALSE;
}

void entry_changed(GtkEditable *, gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b->filter))) {
    // A new change starts the wait afresh: with changes at 0, 100 and 200 ms, the rows are chosen
    // once, at 350 ms.
    if (b->filter_timeout)
      g_source_remove(b->filter_timeout);
    b->filter_timeout = g_timeout_add(FILTER_DELAY_MS, filter_due, b);
    return;
  }
  search(b, false, true);
}

// Serves both the filter box and the NULL box, since either one changes which cells match.
void box_toggled(GtkToggleButton *, gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  if (b->setting)
    return;
  // The wait of an earlier change is dropped: apply_filter reads the entry as it is now, so
  // nothing typed is lost.
  if (b->filter_timeout) {
    g_source_remove(b->filter_timeout);
    b->filter_timeout = 0;
  }
  apply_filter(b);
  search(b, false, true);
}

void next_clicked(GtkButton *, gpointer data) {
  search(static_cast<ToolsBar *>(data), false, false);
}

void previous_clicked(GtkButton *, gpointer data) {
  search(static_cast<ToolsBar *>(data), true, false);
}

void close_clicked(GtkButton *, gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  // close_find_bar also gives the focus back to the grid; without a grid there is only the bar to
  // hide.
  if (b->view)
    close_find_bar(b->view);
  else if (b->alive)
    gtk_widget_hide(b->bar);
}

// The mask leaves out Caps Lock and Num Lock, so that comparing with 0 or with one modifier works
// while they are on.
GdkModifierType modifiers(const GdkEventKey *event) {
  return GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
}

// TRUE keeps the key from the entry; FALSE lets the entry handle it as usual. Only the exact
// modifiers named count, so Ctrl+Return, for example, is not taken here.
gboolean entry_key(GtkWidget *, GdkEventKey *event, gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  GdkModifierType mods = modifiers(event);
  bool shift = mods == GDK_SHIFT_MASK;
  switch (event->keyval) {
  case GDK_Escape:
    if (mods == 0 && b->view) {
      close_find_bar(b->view);
      return TRUE;
    }
    return FALSE;
  case GDK_Return:
  case GDK_KP_Enter:
  case GDK_F3:
    if (mods == 0 || shift) {
      // A filter still waiting for its delay is applied now, so that the step to a match goes over
      // the rows for the text as typed.
      if (b->filter_timeout)
        filter_due(b);
      search(b, shift, false);
      return TRUE;
    }
    return FALSE;
  default:
    // Ctrl+F and Ctrl+Shift+F in the bar set its filter box as they open it.
    if ((event->keyval == GDK_f || event->keyval == GDK_F) &&
        (mods == GDK_CONTROL_MASK || mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) && b->view) {
      open_find_bar(b->view, mods != GDK_CONTROL_MASK);
      return TRUE;
    }
    return FALSE;
  }
}

// Makes `view` the grid served, or none with NULL. The weak pointer on the old view is removed
// before the field is overwritten, because it is registered under the address of that field. The
// store, the status, the filter box and the count then follow the new grid.
void serve_view(ToolsBar *b, GtkTreeView *view) {
  if (b->view)
    g_object_remove_weak_pointer(G_OBJECT(b->view), (gpointer *)&b->view);
  b->view = view;
  if (view)
    g_object_add_weak_pointer(G_OBJECT(view), (gpointer *)&b->view);
  watch_store(b, view ? grid_store(view) : NULL);
  if (b->alive)
    gtk_label_set_text(GTK_LABEL(b->status), "");
  show_filter_state(b);
}

// Escape in the window closes its find bar, when it is open.
bool escape_closes_bar(GtkWidget *window) {
  // A window may hold several grids with a bar each: one Escape closes one open bar, the first in
  // the order they were made. The result tells the caller whether the key was used.
  for (ToolsBar *b : bars)
    if (b->view && gtk_widget_get_toplevel(GTK_WIDGET(b->view)) == window &&
        find_bar_open(b->view)) {
      close_find_bar(b->view);
      return true;
    }
  return false;
}

// A new grid in the scroller (querygrid's and productgrid's loads): the bar
// serves it, with no filter (a new load ends the filter).
void grid_added(GtkContainer *, GtkWidget *child, gpointer data) {
  if (!GTK_IS_TREE_VIEW(child))
    return;
  ToolsBar *b = static_cast<ToolsBar *>(data);
  serve_view(b, GTK_TREE_VIEW(child));
  attach_grid_menu(child);
}

void grid_removed(GtkContainer *, GtkWidget *child, gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  // Only the loss of the grid served matters. If the weak pointer has already cleared `view`,
  // nothing is left to do.
  if (GTK_WIDGET(b->view) == child)
    serve_view(b, NULL);
}

// Runs as the destroy notify of the scroller's data. The pending callbacks are removed before the
// delete, because they hold `b` and would run on freed memory.
void free_bar(gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  bars.erase(std::remove(bars.begin(), bars.end(), b), bars.end());
  if (b->count_idle)
    g_source_remove(b->count_idle);
  if (b->aside_idle)
    g_source_remove(b->aside_idle);
  if (b->filter_timeout)
    g_source_remove(b->filter_timeout);
  watch_store(b, NULL);
  if (b->view)
    g_object_remove_weak_pointer(G_OBJECT(b->view), (gpointer *)&b->view);
  // NULL here means that the label was destroyed before and count_gone noted it; the same goes for
  // the menu bar below.
  if (b->count)
    g_signal_handler_disconnect(b->count, b->count_handler);
  if (b->menu_bar) {
    g_signal_handler_disconnect(b->menu_bar, b->menu_bar_handler);
    g_signal_handlers_disconnect_by_func(b->menu_bar, (gpointer)draw_count, b);
  }
  g_signal_handler_disconnect(b->bar, b->bar_handler);
  // A bar that was not opened has no container that would destroy it.
  if (!b->packed)
    gtk_widget_destroy(b->bar);
  // Gives back the reference that pack_grid_tools took with g_object_ref_sink.
  g_object_unref(b->bar);
  delete b;
}

// The window goes: its widgets are no longer there to tell anything.
void bar_gone(GtkWidget *, gpointer data) {
  static_cast<ToolsBar *>(data)->alive = false;
}

void count_gone(GtkWidget *, gpointer data) {
  static_cast<ToolsBar *>(data)->count = NULL;
}

// How many lines `label` takes at `width`, and whether it then ends in an
// ellipsis.
int lines_at(GtkLabel *label, int width, bool *ellipsized) {
  // Measured on a copy, so that the layout the label draws with keeps its width. Pango takes
  // widths in its own units, PANGO_SCALE to a pixel.
  PangoLayout *layout = pango_layout_copy(gtk_label_get_layout(label));
  pango_layout_set_width(layout, width * PANGO_SCALE);
  int lines = pango_layout_get_line_count(layout);
  *ellipsized = pango_layout_is_ellipsized(layout);
  g_object_unref(layout);
  return lines;
}

// The count steps aside while the outcome beside it would take one more
// line for it (or be cut), so that the grid keeps its rows in view; it is
// back once the outcome is short enough.
gboolean place_count(gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  b->aside_idle = 0;
  if (!b->count || !b->caption || !b->alive)
    return FALSE;
  GtkAllocation label;
  gtk_widget_get_allocation(b->caption, &label);
  GtkRequisition count;
  gtk_widget_size_request(b->count, &count);
  bool shown = gtk_widget_get_visible(b->count);
  // The caption's width with the count beside it and without it, worked out from the present
  // state; 4 is the spacing of the line. With a count 60 wide and a caption now 300 wide, that is
  // 300 and 364 while the count shows. Once it is hidden the caption gets 364, and the same two
  // widths come out, so the count does not flicker between the states.
  int with = shown ? label.width : label.width - count.width - 4;
  int without = shown ? label.width + count.width + 4 : label.width;
  // No room would be left for the caption at all, and a width of 0 or less cannot be measured
  // sensibly.
  if (with <= 0) {
    gtk_widget_set_visible(b->count, FALSE);
    return FALSE;
  }
  bool cut_with = false, cut_without = false;
  int lines_with = lines_at(GTK_LABEL(b->caption), with, &cut_with);
  int lines_without = lines_at(GTK_LABEL(b->caption), without, &cut_without);
  // The count stays if it costs the caption no further line and no ellipsis. One line without it
  // and two with it hides it; two lines both ways keeps it, unless the caption is cut only when
  // the count is there.
  bool fits = lines_with <= lines_without && (cut_without || !cut_with);
  if (fits != shown)
    gtk_widget_set_visible(b->count, fits);
  return FALSE;
}

// Showing or hiding the count asks for a new allocation, so this is left to an idle callback and
// not done in the middle of one. One pending callback is enough for several allocations.
void line_allocated(GtkWidget *, GtkAllocation *, gpointer data) {
  ToolsBar *b = static_cast<ToolsBar *>(data);
  if (!b->aside_idle)
    b->aside_idle = g_idle_add(place_count, b);
}

// Runs at each change of the caption's parent and acts only when the caption sits in an
// information bar that is itself a child of the line. That bar then gets the spare width and place
// 1, after the count at place 0.
void caption_moved(GtkWidget *caption, GtkWidget *, gpointer data) {
  GtkWidget *line = GTK_WIDGET(data);
  GtkWidget *bar = gtk_widget_get_ancestor(caption, GTK_TYPE_INFO_BAR);
  if (bar && gtk_widget_get_parent(bar) == line) {
    gtk_box_set_child_packing(GTK_BOX(line), bar, TRUE, TRUE, 0, GTK_PACK_START);
    gtk_box_reorder_child(GTK_BOX(line), bar, 1);
  }
}

GtkWidget *small_button(const char *stock, const char *tip) {
  GtkWidget *button = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // A click leaves the focus where it was, so that the user can go on typing in the entry.
  gtk_button_set_focus_on_click(GTK_BUTTON(button), FALSE);
  gtk_container_add(GTK_CONTAINER(button), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_MENU));
  gtk_widget_set_tooltip_text(button, tip);
  return button;
}

} // namespace

// `outcome` must already be in a box and `scroller` in the box that is to hold the bar, as both
// parents are used here. The bar returned is not in the window yet and belongs to the ToolsBar: a
// caller must not unref it.
GtkWidget *pack_grid_tools(GtkWidget *outcome, GtkWidget *scroller) {
  on_grid_filter_change(filter_changed);
  grid_tools_key_hook = grid_tools_key;
  grid_escape_hook = escape_closes_bar;
  guard_every_entry_paste();
  ToolsBar *b = new ToolsBar;
  bars.push_back(b);
  b->scroller = scroller;
  // The count goes beside the outcome line, so that the grid keeps all its
  // height and the outcome line its width: on the menu bar's right end
  // above an information bar, or after a caption, in a line that takes its
  // place.
  GtkWidget *box = gtk_widget_get_parent(outcome);
  GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList *l = kids; l && !b->menu_bar; l = l->next)
    if (GTK_IS_MENU_BAR(l->data))
      b->menu_bar = GTK_WIDGET(l->data);
  g_list_free(kids);
  if (b->menu_bar) {
    // Connected after the default handler, so that the menu bar paints itself first and the count
    // lies on top.
    g_signal_connect_after(b->menu_bar, "expose-event", G_CALLBACK(draw_count), b);
    b->menu_bar_handler = g_signal_connect(b->menu_bar, "destroy", G_CALLBACK(menu_bar_gone), b);
  } else {
    b->count = gtk_label_new("");
    PangoAttrList *small = small_text();
    gtk_label_set_attributes(GTK_LABEL(b->count), small);
    pango_attr_list_unref(small);
    b->count_handler = g_signal_connect(b->count, "destroy", G_CALLBACK(count_gone), b);
    gboolean expand = FALSE, fill = FALSE;
    guint padding = 0;
    GtkPackType pack = GTK_PACK_START;
    // The outcome's packing and place are read before it is removed, because the box forgets them
    // with the child; the line takes them over below.
    gtk_box_query_child_packing(GTK_BOX(box), outcome, &expand, &fill, &padding, &pack);
    GValue position = G_VALUE_INIT;
    g_value_init(&position, G_TYPE_INT);
    gtk_container_child_get_property(GTK_CONTAINER(box), outcome, "position", &position);
    GtkWidget *line = gtk_hbox_new(FALSE, 4);
    g_object_set_data(G_OBJECT(line), "grid-tools-line", GINT_TO_POINTER(1));
    // The box may hold the only reference on the outcome: without this one, removing it could
    // destroy it before it is packed into the line.
    g_object_ref(outcome);
    gtk_container_remove(GTK_CONTAINER(box), outcome);
    // The count before the caption: the right end of the line is the
    // caption's bar's, where its Cancel button shows (busy.h).
    gtk_box_pack_start(GTK_BOX(line), b->count, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), outcome, TRUE, TRUE, 0);
    g_object_unref(outcome);
    // The caption put into an information bar at its first outcome
    // (outcome.h) fills the line as the caption did.
    g_signal_connect(outcome, "parent-set", G_CALLBACK(caption_moved), line);
    b->caption = outcome;
    g_signal_connect_after(line, "size-allocate", G_CALLBACK(line_allocated), b);
    gtk_box_pack_start(GTK_BOX(box), line, expand, fill, padding);
    gtk_box_set_child_packing(GTK_BOX(box), line, expand, fill, padding, pack);
    // The line was added at the end of the box; this moves it to the place the outcome had.
    gtk_box_reorder_child(GTK_BOX(box), line, g_value_get_int(&position));
  }
  // The find bar: two short lines, so that it fits the narrowest window,
  // put below the grid at its first opening.
  b->window_box = gtk_widget_get_parent(scroller);
  b->bar = gtk_vbox_new(FALSE, 2);
  // The bar has no parent until it is first opened, so the ToolsBar takes over its floating
  // reference to keep it.
  g_object_ref_sink(b->bar);
  b->find_box = gtk_hbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(b->bar), b->find_box, FALSE, FALSE, 0);
  b->options = gtk_hbox_new(FALSE, 4);
  gtk_box_pack_start(GTK_BOX(b->bar), b->options, FALSE, FALSE, 0);

  GtkWidget *label = gtk_label_new_with_mnemonic("_Find:");
  gtk_box_pack_start(GTK_BOX(b->find_box), label, FALSE, FALSE, 0);
  b->entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(b->entry), 6);
  // A paste into it takes only UTF-8 text, as the cells' entries do.
  guard_entry_paste(GTK_ENTRY(b->entry));
  gtk_entry_set_max_length(GTK_ENTRY(b->entry), FIND_TEXT_CHARS);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), b->entry);
  gtk_widget_set_tooltip_text(b->entry, "Find in every column as you type: Return or F3 the next "
                                        "match, Shift+Return or Shift+F3 the one before, Escape "
                                        "back to the grid");
  gtk_box_pack_start(GTK_BOX(b->find_box), b->entry, TRUE, TRUE, 0);
  GtkWidget *previous = small_button(GTK_STOCK_GO_UP, "Previous match (Shift+F3)");
  GtkWidget *next = small_button(GTK_STOCK_GO_DOWN, "Next match (F3)");
  gtk_box_pack_start(GTK_BOX(b->find_box), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(b->find_box), next, FALSE, FALSE, 0);
  GtkWidget *close = small_button(GTK_STOCK_CLOSE, "Close the find bar (Escape)");
  gtk_box_pack_start(GTK_BOX(b->find_box), close, FALSE, FALSE, 0);
  b->filter = gtk_check_button_new_with_label("Filter");
  gtk_widget_set_tooltip_text(b->filter, "Show only the rows that match (Ctrl+Shift+F)");
  gtk_box_pack_start(GTK_BOX(b->options), b->filter, FALSE, FALSE, 0);
  b->nulls = gtk_check_button_new_with_label("NULL");
  gtk_widget_set_tooltip_text(b->nulls, "Cells holding NULL match as the NULL they show");
  gtk_box_pack_start(GTK_BOX(b->options), b->nulls, FALSE, FALSE, 0);
  b->status = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(b->options), b->status, FALSE, FALSE, 0);
  gtk_widget_show_all(b->bar);
  // Set after the children have been shown: a later gtk_widget_show_all on the window then does
  // not open the bar.
  gtk_widget_set_no_show_all(b->bar, TRUE);
  b->bar_handler = g_signal_connect(b->bar, "destroy", G_CALLBACK(bar_gone), b);

  g_signal_connect(b->entry, "changed", G_CALLBACK(entry_changed), b);
  g_signal_connect(b->entry, "key-press-event", G_CALLBACK(entry_key), b);
  g_signal_connect(b->filter, "toggled", G_CALLBACK(box_toggled), b);
  g_signal_connect(b->nulls, "toggled", G_CALLBACK(box_toggled), b);
  g_signal_connect(next, "clicked", G_CALLBACK(next_clicked), b);
  g_signal_connect(previous, "clicked", G_CALLBACK(previous_clicked), b);
  g_signal_connect(close, "clicked", G_CALLBACK(close_clicked), b);

  // From here on the ToolsBar lives as long as this data of the scroller, and free_bar ends it.
  g_object_set_data_full(G_OBJECT(scroller), BAR_KEY, b, free_bar);
  g_signal_connect(scroller, "add", G_CALLBACK(grid_added), b);
  g_signal_connect(scroller, "remove", G_CALLBACK(grid_removed), b);
  // A grid already in the scroller sends no "add" any more, so it is taken over by hand.
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(scroller));
  if (child)
    grid_added(GTK_CONTAINER(scroller), child, b);
  update_count(b);
  return b->bar;
}

GtkWidget *tools_bar_of(GtkTreeView *view) {
  ToolsBar *b = bar_of(view);
  return b ? b->bar : NULL;
}

// Returns false when the view has no bar that can be shown. An open edit of a cell is ended first,
// before the focus moves to the entry.
bool open_find_bar(GtkTreeView *view, bool filter) {
  ToolsBar *b = bar_of(view);
  if (!b)
    return false;
  end_cell_edit(view);
  if (!b->alive)
    return false;
  // Only the first opening packs the bar; later ones just show it again. With the scroller at
  // place 2 of its box, the bar goes to place 3.
  if (!b->packed) {
    b->packed = true;
    // Below the grid, above what follows it (the buttons).
    gtk_box_pack_start(GTK_BOX(b->window_box), b->bar, FALSE, FALSE, 0);
    GValue position = G_VALUE_INIT;
    g_value_init(&position, G_TYPE_INT);
    gtk_container_child_get_property(GTK_CONTAINER(b->window_box), b->scroller, "position",
                                     &position);
    gtk_box_reorder_child(GTK_BOX(b->window_box), b->bar, g_value_get_int(&position) + 1);
  }
  gtk_widget_show(b->bar);
  // The search text of the rows is made while the user types.
  prepare_grid_search(view);
  // Typing into the grid goes to the bar while it is open.
  gtk_tree_view_set_enable_search(view, FALSE);
  // A change of the box runs box_toggled, which applies or ends the filter and searches. Opening
  // with `filter` false therefore also ends a filter that was on.
  if (filter != (bool)gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b->filter)))
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->filter), filter);
  gtk_widget_grab_focus(b->entry);
  return true;
}

// Hides the bar but leaves the filter and the text as they are: a filtered grid stays filtered. A
// filter still waiting is applied, not dropped.
void close_find_bar(GtkTreeView *view) {
  ToolsBar *b = bar_of(view);
  if (!b)
    return;
  if (b->filter_timeout)
    filter_due(b);
  if (b->alive) {
    gtk_widget_hide(b->bar);
    gtk_label_set_text(GTK_LABEL(b->status), "");
  }
  // Undoes what open_find_bar switched off: the tree view's own search works again.
  gtk_tree_view_set_enable_search(view, TRUE);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

bool find_bar_open(GtkTreeView *view) {
  ToolsBar *b = bar_of(view);
  return b && b->alive && b->packed && gtk_widget_get_visible(b->bar);
}

// Setting the text runs entry_changed, as typing does. With the filter on, that only starts the
// delay, so the filter is applied here at once and the caller finds the rows already chosen.
void set_find_text(GtkTreeView *view, const std::string &text) {
  ToolsBar *b = bar_of(view);
  if (!b)
    return;
  gtk_entry_set_text(GTK_ENTRY(b->entry), text.c_str());
  if (b->filter_timeout)
    filter_due(b);
}

// Goes through box_toggled like a click; a box that already has this state sends no signal, and
// nothing happens.
void set_find_filter(GtkTreeView *view, bool on) {
  ToolsBar *b = bar_of(view);
  if (b)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->filter), on);
}

void set_find_nulls(GtkTreeView *view, bool on) {
  ToolsBar *b = bar_of(view);
  if (b)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->nulls), on);
}

// Moves the cursor to the next cell that matches and returns true, or leaves it and returns false.
// It tries the prepared search text of the rows first; when indexed_find returns false, it
// compares the shown cells one by one. Needs no find bar, only a view.
bool find_in_grid(GtkTreeView *view, const std::string &text, bool match_null, bool backward,
                  bool from_cursor) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  std::vector<GtkTreeViewColumn *> columns = grid_shown_columns(view);
  int rows = model ? gtk_tree_model_iter_n_children(model, NULL) : 0;
  int n_columns = (int)columns.size();
  // This also keeps the divisions by the number of columns and of cells below from dividing by
  // zero.
  if (rows == 0 || n_columns == 0)
    return false;
  // The cell the search starts from, as one number: row * columns + column.
  long start = backward ? (long)rows * n_columns - 1 : 0;
  GtkTreePath *path = NULL;
  GtkTreeViewColumn *column = NULL;
  bool path_set = false;
  int cursor_row = 0, cursor_cell = 0;
  gtk_tree_view_get_cursor(view, &path, &column);
  if (path) {
    int c = 0;
    for (int i = 0; i < n_columns; i++)
      if (columns[i] == column)
        c = i;
    cursor_row = gtk_tree_path_get_indices(path)[0];
    cursor_cell = c;
    // With 4 columns, a cursor at row 2, column 3 gives 2 * 4 + 3 = 11; a step forward starts at
    // 12, which is row 3, column 0. A cursor column that is not among the shown ones counts as
    // column 0.
    start = (long)cursor_row * n_columns + c;
    gtk_tree_path_free(path);
    path_set = true;
    if (!from_cursor)
      start += backward ? -1 : 1;
  } else if (!from_cursor && backward) {
    start = (long)rows * n_columns - 1;
  }
  GridSearch search = grid_search(text, match_null);
  // Through the search text of the rows, once it is made: the cursor's row
  // as the store's.
  int store_row = path_set ? cursor_row : backward ? rows - 1 : 0;
  int found_row = -1, found_cell = -1;
  GtkTreeModel *store = grid_store(view);
  GtkTreeIter at;
  // In a view whose model is not the store, row numbers differ from the store's, while
  // indexed_find works with the store's. The row is therefore translated through its iterator.
  if (model != store && gtk_tree_model_iter_nth_child(model, &at, NULL, store_row)) {
    GtkTreeIter store_at;
    store_iter_of(view, &at, &store_at);
    GtkTreePath *p = gtk_tree_model_get_path(store, &store_at);
    store_row = p ? gtk_tree_path_get_indices(p)[0] : 0;
    if (p)
      gtk_tree_path_free(p);
  }
  // indexed_find is given the cursor's cell itself and told whether it may match; the walk further
  // down has the same rule built into `start`, already moved by one.
  bool include_start = from_cursor || !path_set;
  int start_cell = path_set ? cursor_cell : backward ? n_columns - 1 : 0;
  if (indexed_find(view, search, store_row, start_cell, backward, include_start, &found_row,
                   &found_cell)) {
    // The search text was used and its answer is final: a row below 0 means no match, and there is
    // no second try cell by cell.
    if (found_row < 0 || !gtk_tree_model_iter_nth_child(store, &at, NULL, found_row))
      return false;
    // The found row is one of the store's and needs its path in the view; NULL means that there is
    // none to put the cursor on.
    GtkTreePath *found = view_path_of(view, &at);
    if (!found)
      return false;
    gtk_tree_view_set_cursor(view, found, columns[found_cell], FALSE);
    gtk_tree_view_scroll_to_cell(view, found, columns[found_cell], FALSE, 0, 0);
    gtk_tree_path_free(found);
    return true;
  }
  long cells = (long)rows * n_columns;
  int row = -1;
  GtkTreeIter iter;
  for (long k = 0; k < cells; k++) {
    // Wraps round at both ends. With 40 cells and the cursor on the first, a step back starts at
    // -1, and (-1 % 40 + 40) % 40 = 39 is the last cell; the second addition is needed because %
    // keeps the sign. After a step off the cursor's cell, that cell comes last, so a sole match is
    // found again.
    long at = ((backward ? start - k : start + k) % cells + cells) % cells;
    int r = (int)(at / n_columns), c = (int)(at % n_columns);
    // The row's iterator is fetched once and serves its columns, as neighbouring cells mostly
    // share a row.
    if (r != row) {
      row = r;
      if (!gtk_tree_model_iter_nth_child(model, &iter, NULL, r))
        return false;
    }
    if (!grid_cell_matches(view, columns[c], model, &iter, search))
      continue;
    GtkTreePath *found = gtk_tree_path_new_from_indices(r, -1);
    gtk_tree_view_set_cursor(view, found, columns[c], FALSE);
    gtk_tree_view_scroll_to_cell(view, found, columns[c], FALSE, 0, 0);
    gtk_tree_path_free(found);
    return true;
  }
  return false;
}

void find_next(GtkTreeView *view, bool backward) {
  ToolsBar *b = bar_of(view);
  if (!b)
    return;
  // Without a text there is nothing to step to, so the bar is opened for one, with the filter box
  // left as it is. With a text, the search works while the bar is closed, too.
  if (entry_text(b).empty()) {
    open_find_bar(view, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b->filter)));
    return;
  }
  search(b, backward, false);
}

std::string shown_row_count(GtkTreeView *view) {
  ToolsBar *b = bar_of(view);
  if (!b)
    return "";
  // Brings the count up to date at once, as an idle callback for the latest row changes may still
  // be waiting.
  update_count(b);
  return b->count_text;
}

// Returns true when the key was used and the grid must not handle it. While a cell is being
// edited, keys belong to its editor.
bool grid_tools_key(GtkTreeView *view, GdkEventKey *event) {
  if (cell_being_edited(view))
    return false;
  GdkModifierType mods = modifiers(event);
  // With Shift or Caps Lock the key comes as a capital F; in lower case one comparison serves, and
  // the modifiers tell the two shortcuts apart.
  guint key = gdk_keyval_to_lower(event->keyval);
  const GdkModifierType ctrl = GDK_CONTROL_MASK;
  const GdkModifierType ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  if (key == GDK_f && (mods == ctrl || mods == ctrl_shift))
    return open_find_bar(view, mods == ctrl_shift);
  if (key == GDK_F3 && (mods == 0 || mods == GDK_SHIFT_MASK)) {
    find_next(view, mods == GDK_SHIFT_MASK);
    return bar_of(view) != NULL;
  }
  if (key == GDK_Escape && mods == 0 && find_bar_open(view)) {
    close_find_bar(view);
    return true;
  }
  // Typing into the grid while the bar is open goes on in the bar.
  ToolsBar *b = bar_of(view);
  // 0 for keys that stand for no character, such as the arrows, which stay with the grid.
  // Combinations with Ctrl or Alt are left to it as well.
  gunichar typed = gdk_keyval_to_unicode(event->keyval);
  if (b && find_bar_open(view) && typed && g_unichar_isprint(typed) &&
      !(mods & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
    gtk_widget_grab_focus(b->entry);
    // Taking the focus can select the entry's whole text, and the key would then replace it. With
    // the caret at the end and nothing selected, the character is added.
    gtk_editable_set_position(GTK_EDITABLE(b->entry), -1);
    // The key was sent to the grid, so it is handed to the entry here; otherwise the first
    // character typed would be lost.
    gtk_widget_event(b->entry, (GdkEvent *)event);
    return true;
  }
  return false;
}
