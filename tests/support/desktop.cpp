#include "desktop.h"

#include "console.h"
#include "fixture.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <sstream>
#include <unistd.h>

// Last: the X headers define names (None, Status) the others use.
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

namespace gridora_test {

DialogAnswer::DialogAnswer(const std::string &title, gint response)
    : title_(title), response_(response) {
  source_ = g_timeout_add(20, poll, this);
}

DialogAnswer::~DialogAnswer() {
  if (source_)
    g_source_remove(source_);
}

gboolean DialogAnswer::poll(gpointer data) {
  DialogAnswer *self = static_cast<DialogAnswer *>(data);
  GtkWidget *dialog = NULL;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next) {
    GtkWindow *w = GTK_WINDOW(l->data);
    const gchar *t = gtk_window_get_title(w);
    if (GTK_IS_DIALOG(w) && gtk_widget_get_mapped(GTK_WIDGET(w)) && t && self->title_ == t)
      dialog = GTK_WIDGET(w);
  }
  g_list_free(tops);
  if (!dialog)
    return TRUE;
  self->seen = true;
  self->parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  self->modal = gtk_window_get_modal(GTK_WINDOW(dialog));
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gchar *text = NULL, *secondary = NULL;
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, NULL);
    self->text = text ? text : "";
    self->secondary = secondary ? secondary : "";
    g_free(text);
    g_free(secondary);
  }
  // The buttons from left to right, as the dialog shows them.
  std::vector<std::pair<int, std::string>> placed;
  GList *kids =
      gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
  for (GList *l = kids; l; l = l->next) {
    if (!GTK_IS_BUTTON(l->data))
      continue;
    const gchar *label = gtk_button_get_label(GTK_BUTTON(l->data));
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(l->data), &a);
    placed.push_back({a.x, label ? label : ""});
    if (gtk_widget_has_default(GTK_WIDGET(l->data)))
      self->default_response =
          gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), GTK_WIDGET(l->data));
  }
  g_list_free(kids);
  std::sort(placed.begin(), placed.end());
  for (const auto &b : placed)
    self->buttons.push_back(b.second);
  self->source_ = 0;
  if (self->response_ == kPressEscape)
    gtk_bindings_activate(GTK_OBJECT(dialog), GDK_Escape, GdkModifierType(0));
  else
    gtk_dialog_response(GTK_DIALOG(dialog), self->response_);
  return FALSE;
}

namespace {

// The dialogs shown now, with when each was first seen.
struct DialogWatch {
  double seconds = kDialogDeadline;
  std::map<GtkWidget *, gint64> shown;
  guint source = 0;
};
DialogWatch dialog_watch;

// What a dialog shows, for the failure that names it.
std::string dialog_description(GtkWidget *dialog) {
  const gchar *title = gtk_window_get_title(GTK_WINDOW(dialog));
  std::string d = std::string("dialog \"") + (title ? title : "") + "\"";
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gchar *text = NULL, *secondary = NULL;
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, NULL);
    d += std::string(": \"") + (text ? text : "") + "\"";
    if (secondary)
      d += std::string(" / \"") + secondary + "\"";
    g_free(text);
    g_free(secondary);
  }
  return d;
}

gboolean poll_dialogs(gpointer) {
  const gint64 now = g_get_monotonic_time();
  std::map<GtkWidget *, gint64> shown;
  std::vector<GtkWidget *> late;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (!GTK_IS_DIALOG(w) || !gtk_widget_get_mapped(w))
      continue;
    auto seen = dialog_watch.shown.find(w);
    gint64 since = seen == dialog_watch.shown.end() ? now : seen->second;
    shown[w] = since;
    if (now - since > (gint64)(dialog_watch.seconds * G_USEC_PER_SEC))
      late.push_back(w);
  }
  g_list_free(tops);
  dialog_watch.shown = shown;
  for (GtkWidget *dialog : late) {
    std::string what = dialog_description(dialog) + " was still open after " +
                       std::to_string((int)dialog_watch.seconds) + " s; closed by Escape";
    if (testing::UnitTest::GetInstance()->current_test_info())
      ADD_FAILURE() << what;
    else
      fprintf(stderr, "while no test ran: %s\n", what.c_str());
    // Seen anew: a dialog that Escape does not close is told again later.
    dialog_watch.shown[dialog] = now;
    gtk_bindings_activate(GTK_OBJECT(dialog), GDK_Escape, GdkModifierType(0));
  }
  return TRUE;
}

} // namespace

void watch_dialogs(double seconds) {
  dialog_watch.seconds = seconds;
  dialog_watch.shown.clear();
  if (!dialog_watch.source)
    dialog_watch.source = g_timeout_add(100, poll_dialogs, NULL);
}

namespace {

// Lets the toolkit deliver what the display has sent and what is queued.
void deliver_pending() {
  gdk_flush();
  while (gtk_events_pending())
    gtk_main_iteration();
}

// Closes the list a drop-down editor of `view` shows (a combo box without
// an entry opens it as its edit starts): the list holds the pointer and
// the keyboard, and its events would reach the editor once it is gone.
void close_drop_downs(GtkWidget *view) {
  GList *kids = gtk_container_get_children(GTK_CONTAINER(view));
  for (GList *l = kids; l; l = l->next)
    if (GTK_IS_COMBO_BOX(l->data))
      gtk_combo_box_popdown(GTK_COMBO_BOX(l->data));
  g_list_free(kids);
  // A list that opened after that (the combo box opens it from the main
  // loop) holds the grab as a menu.
  for (int i = 0; i < 10; i++) {
    deliver_pending();
    GtkWidget *grab = gtk_grab_get_current();
    if (!grab || !GTK_IS_MENU(grab))
      break;
    gtk_menu_popdown(GTK_MENU(grab));
  }
}

// Ends the edit of a cell of `view` as Escape does: nothing is written to
// the grid (a write-through program would send it to the server).
void cancel_edit(GtkWidget *view) {
  GList *kids = gtk_container_get_children(GTK_CONTAINER(view));
  for (GList *l = kids; l; l = l->next) {
    if (!GTK_IS_CELL_EDITABLE(l->data))
      continue;
    GObject *editable = G_OBJECT(l->data);
    g_object_ref(editable);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(editable), "editing-canceled"))
      g_object_set(editable, "editing-canceled", TRUE, NULL);
    gtk_cell_editable_editing_done(GTK_CELL_EDITABLE(editable));
    if (gtk_widget_get_parent(GTK_WIDGET(editable)) == view)
      gtk_cell_editable_remove_widget(GTK_CELL_EDITABLE(editable));
    g_object_unref(editable);
  }
  g_list_free(kids);
}

} // namespace

bool InProcessWindow::wait_shown() const {
  return wait_until([this] { return *window_ && gtk_widget_get_mapped(*window_); });
}

std::vector<GtkWidget *> InProcessWindow::parts() const {
  std::vector<GtkWidget *> out;
  if (!*window_)
    return out;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(*window_))));
  for (GList *l = kids; l; l = l->next)
    out.push_back(GTK_WIDGET(l->data));
  g_list_free(kids);
  return out;
}

GtkWidget *InProcessWindow::part(int n) const {
  std::vector<GtkWidget *> p = parts();
  return n < (int)p.size() ? p[n] : NULL;
}

std::string InProcessWindow::caption() const {
  return outcome_text_in(part(0));
}

GtkWidget *InProcessWindow::grid() const {
  GtkWidget *scroller = part(1);
  return scroller ? gtk_bin_get_child(GTK_BIN(scroller)) : NULL;
}

GtkTreeModel *InProcessWindow::store() const {
  return gtk_tree_view_get_model(GTK_TREE_VIEW(grid()));
}

std::vector<GtkWidget *> InProcessWindow::buttons() const {
  std::vector<GtkWidget *> out;
  GtkWidget *row = part(2);
  if (!row)
    return out;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(row));
  for (GList *l = kids; l; l = l->next)
    out.push_back(GTK_WIDGET(l->data));
  g_list_free(kids);
  return out;
}

bool InProcessWindow::click(const std::string &label) const {
  return press_button(*window_, label);
}

std::string InProcessWindow::title() const {
  return gtk_window_get_title(GTK_WINDOW(*window_));
}

void InProcessWindow::shot(const std::string &name) const {
  screenshot_of(*window_, name);
}

void InProcessWindow::close() const {
  if (*window_) {
    // An edit the test left open ends before its editable goes, so that no
    // event of it reaches a destroyed or unrealized widget: its drop-down
    // list closes and what is queued for it is delivered, then the edit
    // ends and what that queues is delivered.
    if (GtkWidget *view = grid()) {
      close_drop_downs(view);
      cancel_edit(view);
    }
    deliver_pending();
    GtkWidget *grab = gtk_grab_get_current();
    EXPECT_EQ(grab, nullptr) << "still open at the end: " << G_OBJECT_TYPE_NAME(grab);
    if (*window_)
      gtk_widget_destroy(*window_);
  }
  deliver_pending();
}

// Whether `w` is the window's line of the outcome and the row count.
bool outcome_line(GtkWidget *w) {
  return GTK_IS_HBOX(w) && g_object_get_data(G_OBJECT(w), "grid-tools-line");
}

GtkWidget *outcome_widget_in(GtkWidget *w) {
  if (!outcome_line(w))
    return w;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget *last = kids ? GTK_WIDGET(g_list_last(kids)->data) : w;
  g_list_free(kids);
  return last;
}

std::string row_count_beside(GtkWidget *w) {
  if (!outcome_line(w))
    return "";
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  std::string text = kids && kids->next && GTK_IS_LABEL(kids->data)
                         ? gtk_label_get_text(GTK_LABEL(kids->data))
                         : "";
  g_list_free(kids);
  return text;
}

GtkLabel *outcome_label_in(GtkWidget *w) {
  w = outcome_widget_in(w);
  if (GTK_IS_LABEL(w))
    return GTK_LABEL(w);
  if (GTK_IS_INFO_BAR(w))
    w = gtk_info_bar_get_content_area(GTK_INFO_BAR(w));
  if (!GTK_IS_CONTAINER(w))
    return NULL;
  GtkLabel *found = NULL;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *l = kids; l && !found; l = l->next)
    found = outcome_label_in(GTK_WIDGET(l->data));
  g_list_free(kids);
  return found;
}

std::string outcome_text_in(GtkWidget *w) {
  GtkLabel *label = outcome_label_in(w);
  return label ? gtk_label_get_text(label) : "";
}

std::string outcome_icon_in(GtkWidget *w) {
  w = outcome_widget_in(w);
  if (GTK_IS_IMAGE(w)) {
    if (gtk_image_get_storage_type(GTK_IMAGE(w)) != GTK_IMAGE_STOCK || !gtk_widget_get_visible(w))
      return "";
    gchar *stock = NULL;
    gtk_image_get_stock(GTK_IMAGE(w), &stock, NULL);
    return stock ? stock : "";
  }
  if (GTK_IS_INFO_BAR(w))
    w = gtk_info_bar_get_content_area(GTK_INFO_BAR(w));
  if (!GTK_IS_CONTAINER(w))
    return "";
  std::string found;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *l = kids; l && found.empty(); l = l->next)
    found = outcome_icon_in(GTK_WIDGET(l->data));
  g_list_free(kids);
  return found;
}

std::string cursor_image() {
  Display *d = gdk_x11_get_default_xdisplay();
  int event_base, error_base;
  if (!d || !XFixesQueryExtension(d, &event_base, &error_base))
    return "";
  XFixesCursorImage *image = XFixesGetCursorImage(d);
  if (!image)
    return "";
  std::string out = std::to_string(image->width) + "x" + std::to_string(image->height) + ":";
  for (int i = 0; i < image->width * image->height; i++)
    out += std::to_string(image->pixels[i] & 0xffffffffUL) + ",";
  XFree(image);
  return out;
}

std::string window_title(const std::string &win) {
  std::string name = shell_output("xdotool getwindowname " + win + " 2>/dev/null");
  while (!name.empty() && name.back() == '\n')
    name.pop_back();
  return name;
}

GtkWidget *find_button(GtkWidget *top, const std::string &label) {
  if (GTK_IS_BUTTON(top)) {
    const gchar *text = gtk_button_get_label(GTK_BUTTON(top));
    if (text && label == text)
      return top;
  }
  if (!GTK_IS_CONTAINER(top))
    return NULL;
  GList *children = gtk_container_get_children(GTK_CONTAINER(top));
  GtkWidget *found = NULL;
  for (GList *l = children; l && !found; l = l->next)
    found = find_button(GTK_WIDGET(l->data), label);
  g_list_free(children);
  return found;
}

bool press_button(GtkWidget *top, const std::string &label) {
  GtkWidget *button = find_button(top, label);
  if (!button || !gtk_widget_get_visible(button) || !gtk_widget_is_sensitive(button)) {
    ADD_FAILURE() << "no button \"" << label << "\" to press";
    return false;
  }
  gtk_button_clicked(GTK_BUTTON(button));
  return true;
}

const std::vector<std::string> kProductButtons = {"Add item", "Remove item", "Save"};
const std::vector<std::string> kShoplistButtons = {"Add item", "Remove item"};

namespace {

// The middle of the button labelled `label` of `row` in `win`.
bool row_button_middle(const std::string &win, const std::vector<std::string> &row,
                       const std::string &label, int *x, int *y) {
  auto it = std::find(row.begin(), row.end(), label);
  int w = 0, h = 0;
  if (it == row.end() || !window_size(win, &w, &h)) {
    ADD_FAILURE() << "no button \"" << label << "\" in window " << win;
    return false;
  }
  const int i = int(it - row.begin()), n = int(row.size());
  *x = w * (2 * i + 1) / (2 * n);
  *y = h - 15;
  return true;
}

} // namespace

bool press_row_button(const std::string &win, const std::vector<std::string> &row,
                      const std::string &label) {
  int x, y;
  return row_button_middle(win, row, label, &x, &y) && click_at(win, x, y);
}

bool press_row_button_until_title(const std::string &win, const std::vector<std::string> &row,
                                  const std::string &label, const std::string &title) {
  int x, y;
  return row_button_middle(win, row, label, &x, &y) && click_until_title(win, x, y, title);
}

UserWindow::UserWindow(Program &p, const std::string &title,
                       const std::vector<std::string> &buttons)
    : win(find_window(title, 30, p.pid())), program_(p), buttons_(buttons) {}

bool UserWindow::load() {
  std::string dialog = open_data_source(win, program_.pid());
  return !dialog.empty() && answer_data_source(dialog, program_.pid(), "alt+y");
}

bool UserWindow::add_row() {
  return buttons_.empty() ? send_key(win, "ctrl+n") : press_row_button(win, buttons_, "Add item");
}

bool UserWindow::save() {
  return buttons_.empty() ? send_key(win, "ctrl+s") : press_row_button(win, buttons_, "Save");
}

bool UserWindow::quit() {
  return send_key(win, "ctrl+q");
}

bool UserWindow::close() {
  return run_command({"wmctrl", "-i", "-c", win}) == 0;
}

bool click_until_title(const std::string &win, int x, int y, const std::string &title) {
  for (int attempt = 0; attempt < 5; attempt++) {
    click_at(win, x, y);
    if (wait_until([&] { return window_title(win) == title; }, 3))
      return true;
  }
  return false;
}

std::string drawn_cell(GtkTreeView *view, GtkTreeModel *model, int n, int row) {
  GtkTreeViewColumn *column = gtk_tree_view_get_column(view, n);
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  GtkCellRenderer *cell = GTK_CELL_RENDERER(cells->data);
  g_list_free(cells);
  GtkTreeIter iter;
  gtk_tree_model_iter_nth_child(model, &iter, NULL, row);
  gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
  if (GTK_IS_CELL_RENDERER_TOGGLE(cell)) {
    gboolean active, inconsistent;
    g_object_get(cell, "active", &active, "inconsistent", &inconsistent, NULL);
    return inconsistent ? "[?]" : active ? "[x]" : "[ ]";
  }
  gchar *text;
  PangoStyle style;
  gboolean coloured;
  g_object_get(cell, "text", &text, "style", &style, "foreground-set", &coloured, NULL);
  std::string s =
      std::string(style == PANGO_STYLE_ITALIC && coloured ? "/" : "") + (text ? text : "");
  g_free(text);
  return s;
}

std::vector<std::string> drawn_row(GtkTreeView *view, GtkTreeModel *model, int row) {
  std::vector<std::string> cells;
  for (int n = 0; gtk_tree_view_get_column(view, n); n++)
    cells.push_back(drawn_cell(view, model, n, row));
  return cells;
}

std::string screenshot_of(GtkWidget *window, const std::string &name) {
  // Mapped by the toolkit is not yet shown by the window manager.
  draw_now(window);
  find_window(gtk_window_get_title(GTK_WINDOW(window)), 10, getpid());
  draw_now(window);
  return screenshot(name);
}

bool answer_program_dialog(const std::string &title, pid_t pid, const std::string &keys) {
  std::string dialog = find_window(title, 20, pid);
  if (dialog.empty())
    return false;
  for (int attempt = 0; attempt < 5; attempt++) {
    send_key(dialog, keys);
    if (wait_until([&] { return window_gone(title, pid); }, 3))
      return true;
  }
  ADD_FAILURE() << "the \"" << title << "\" dialog of process " << pid << " stayed after " << keys;
  return false;
}

ShownLines shown_lines(GtkLabel *label) {
  ShownLines shown;
  // The layout as the label draws it after its last size allocation.
  PangoLayout *layout = gtk_label_get_layout(label);
  const char *text = pango_layout_get_text(layout);
  for (GSList *l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    PangoLayoutLine *line = static_cast<PangoLayoutLine *>(l->data);
    shown.lines.push_back(std::string(text + line->start_index, line->length));
  }
  shown.ellipsized = pango_layout_is_ellipsized(layout);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, NULL, &logical);
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(label), &a);
  gint x, y;
  gtk_label_get_layout_offsets(label, &x, &y);
  // The offsets are in the coordinates of the label's window, as is the
  // allocation of a widget without a window of its own.
  shown.inside = x + logical.x >= a.x && y + logical.y >= a.y &&
                 x + logical.x + logical.width <= a.x + a.width &&
                 y + logical.y + logical.height <= a.y + a.height;
  return shown;
}

std::string joined(const ShownLines &shown) {
  std::string all;
  for (const std::string &line : shown.lines)
    all += line;
  return all;
}

bool row_shown_whole(GtkTreeView *view, int row) {
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle area;
  gtk_tree_view_get_background_area(view, path, NULL, &area);
  gtk_tree_path_free(path);
  gint x, top, bottom;
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, area.y, &x, &top);
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, area.y + area.height, &x, &bottom);
  gint header;
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, 0, &x, &header);
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(view), &a);
  return area.height > 0 && top >= header && bottom <= a.height;
}

namespace {

// An image of one or two bytes a sample (red, green, blue), the colour
// of a pixel as three bytes.
struct Image {
  const std::string &rgb;
  int width, height, sample;
  unsigned colour(int x, int y) const {
    const unsigned char *p =
        reinterpret_cast<const unsigned char *>(rgb.data()) + (size_t(y) * width + x) * 3 * sample;
    return unsigned(p[0]) << 16 | unsigned(p[sample]) << 8 | p[2 * sample];
  }
  bool dark(int x, int y) const { return colour(x, y) == 0; }
};

// The first pixel row from `from` on that has a dark line across most of
// the width: the lower edge of the column titles, or of a frame above them
// (the outcome line's bar).
bool find_dark_line(const Image &im, int from, int *y_found, int *left, int *right) {
  for (int y = from; y < im.height; y++) {
    int run = 0, start = 0;
    for (int x = 0; x <= im.width; x++) {
      if (x < im.width && im.dark(x, y)) {
        if (run++ == 0)
          start = x;
        continue;
      }
      if (run * 10 >= im.width * 6) {
        *y_found = y;
        *left = start;
        *right = x - 1;
        return true;
      }
      run = 0;
    }
  }
  return false;
}

// How many dark pixels there are from (x, y) upwards without a gap.
int dark_run_up(const Image &im, int x, int y) {
  int n = 0;
  while (y - n >= 0 && im.dark(x, y - n))
    n++;
  return n;
}

// The places of a grid whose titles end in the dark line at `bottom` from
// `left` to `right`; false, with `why`, when the line is not under titles
// of two columns or more, above two rows told apart.
bool places_under(const Image &im, int bottom, int left, int right, GridPlaces *g,
                  std::string *why) {
  const std::string at = " under the line at y " + std::to_string(bottom);
  // Each title ends in a dark line as high as the titles: the highest of
  // these gives their top; a letter is never as high.
  int high = 0;
  for (int x = left; x <= right; x++)
    high = std::max(high, dark_run_up(im, x, bottom));
  *g = GridPlaces();
  g->title_bottom = bottom;
  g->title_top = bottom - high + 1;
  // A column starts after the line that ends the title before it; the last
  // ends with its line.
  g->edges.push_back(left);
  for (int x = left + 1; x <= right; x++)
    if (dark_run_up(im, x, bottom) >= high - 1 && x - g->edges.back() > 4)
      g->edges.push_back(x + 1);
  if (g->edges.size() > 1)
    g->edges.back()--;
  if (high < 10 || g->columns() < 2) {
    *why = "no titles of two columns or more" + at;
    return false;
  }
  // Below the titles: the colour of each pixel row at the first two pixels
  // of each column (the row's own background, before what a cell draws:
  // text, an entry, a progress bar), as most of them show it, the first
  // one's when as many show another; the rows alternate their colours, so
  // the first change of colour that lasts ends row 0. A line of a pixel or
  // two (the focus mark) is no change.
  g->rows_top = bottom + 1;
  std::vector<int> margins;
  for (int i = 0; i < g->columns(); i++) {
    margins.push_back(g->edges[i]);
    margins.push_back(g->edges[i] + 1);
  }
  auto band = [&](int y) {
    std::map<unsigned, int> votes;
    for (int x : margins)
      votes[im.colour(x, y)]++;
    unsigned most = im.colour(margins[0], y);
    for (const auto &v : votes)
      if (v.second > votes[most])
        most = v.first;
    return most;
  };
  const int lasting = 4, highest = 80;
  unsigned first = 0;
  bool have_first = false;
  for (int y = g->rows_top; y < im.height && !g->row_height;) {
    unsigned c = band(y);
    int n = 1;
    while (y + n < im.height && band(y + n) == c)
      n++;
    if (n >= lasting) {
      if (!have_first) {
        first = c;
        have_first = true;
      } else if (c != first) {
        g->row_height = y - g->rows_top;
      }
    }
    y += n;
    // Taller than any row: the only row, and the empty part below it.
    if (y - g->rows_top > highest)
      break;
  }
  // A grid of one row: the row is as high as twice the distance from its
  // top to the middle of what its cells draw (their text, a progress bar,
  // an entry), which they draw in the middle of the row; lines of a pixel
  // or two (the focus mark) left out.
  for (int y = g->rows_top, start = -1; have_first && !g->row_height && y < im.height; y++) {
    bool drawn = false;
    for (int x = g->edges.front() + 3; x < g->edges.back() - 3 && !drawn; x++)
      drawn = im.colour(x, y) != band(y);
    if (drawn && start < 0)
      start = y;
    if (!drawn && start >= 0) {
      if (y - start >= 3)
        g->row_height = (start + y - 1) - 2 * g->rows_top + 1;
      start = -1;
    }
  }
  if (g->row_height < 10 || g->row_height > highest) {
    *why = "no grid row found" + at;
    return false;
  }
  // The rows end where the frame's line beside them turns the corner.
  const int side = g->edges.front() - 1;
  g->rows_bottom = g->rows_top;
  while (side >= 0 && g->rows_bottom + 1 < im.height &&
         im.colour(side, g->rows_bottom + 1) == im.colour(side, g->rows_top))
    g->rows_bottom++;
  return true;
}

} // namespace

bool grid_places_in(const std::string &rgb, int width, int height, GridPlaces *g,
                    std::string *why) {
  const size_t pixels = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  if (pixels == 0 || (rgb.size() != pixels * 3 && rgb.size() != pixels * 6)) {
    *why = "no image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  Image im{rgb, width, height, int(rgb.size() / pixels / 3)};
  *why = "no line under column titles";
  int bottom, left, right;
  for (int from = 0; find_dark_line(im, from, &bottom, &left, &right); from = bottom + 1)
    if (places_under(im, bottom, left, right, g, why))
      return true;
  return false;
}

bool grid_places(const std::string &win, GridPlaces *places) {
  // A window shown a moment ago may not have drawn its grid yet; one that
  // is drawing may show a part of the new and a part of the old: the
  // places are read when two looks in a row show the same.
  std::string why = "the window's size is not known", last;
  if (wait_until(
          [&] {
            int w = 0, h = 0;
            if (!window_size(win, &w, &h))
              return false;
            std::string now = window_pixels(win);
            bool still = now == last;
            last = now;
            return still && grid_places_in(now, w, h, places, &why);
          },
          5))
    return true;
  // The window's pixels as they were read, to look at.
  const std::string dir =
      g_getenv("GRIDORA_SCREENSHOT_DIR") ? g_getenv("GRIDORA_SCREENSHOT_DIR") : ".";
  run_command({"import", "-window", win, dir + "/grid-not-found.png"});
  ADD_FAILURE() << "no grid found in window " << win << ": " << why;
  return false;
}

bool click_cell(const std::string &win, int column, int row) {
  GridPlaces g;
  if (!grid_places(win, &g))
    return false;
  if (column < 0 || column >= g.columns()) {
    ADD_FAILURE() << "the grid of window " << win << " has no column " << column;
    return false;
  }
  if (row < 0 || !g.row_in_view(row)) {
    ADD_FAILURE() << "row " << row << " of the grid of window " << win << " is not in view";
    return false;
  }
  return click_at(win, g.column_x(column), g.row_y(row));
}

bool click_title(const std::string &win, int column) {
  GridPlaces g;
  if (!grid_places(win, &g))
    return false;
  if (column < 0 || column >= g.columns()) {
    ADD_FAILURE() << "the grid of window " << win << " has no column " << column;
    return false;
  }
  return click_at(win, g.column_x(column), g.title_y());
}

GridPlaces allocated_places(GtkTreeView *view) {
  GridPlaces g;
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  int n = 0;
  for (; gtk_tree_view_get_column(view, n); n++) {
    GtkWidget *title = gtk_tree_view_get_column(view, n)->button;
    gint x, y;
    gtk_widget_translate_coordinates(title, top, 0, 0, &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(title, &a);
    g.edges.push_back(x);
    g.title_top = y;
    g.title_bottom = y + a.height - 1;
  }
  GtkWidget *title = gtk_tree_view_get_column(view, n - 1)->button;
  gint x, y;
  gtk_widget_translate_coordinates(title, top, 0, 0, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(title, &a);
  g.edges.push_back(x + a.width - 1);
  GtkTreePath *path = gtk_tree_path_new_first();
  GdkRectangle area;
  gtk_tree_view_get_background_area(view, path, NULL, &area);
  gtk_tree_path_free(path);
  gint wx, wy;
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, area.y, &wx, &wy);
  gtk_widget_translate_coordinates(GTK_WIDGET(view), top, 0, wy, &x, &y);
  g.rows_top = y;
  g.row_height = area.height;
  return g;
}

std::string x_window_of(GtkWidget *window) {
  return std::to_string(gdk_x11_drawable_get_xid(gtk_widget_get_window(window)));
}

void expect_grid_seen_where_allocated(GtkTreeView *view) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // Once the window has drawn what the widgets hold (a new row's edit
  // starts a moment after the row is added).
  GridPlaces seen, allocated;
  wait_until(
      [&] {
        draw_now(top);
        allocated = allocated_places(view);
        int w = 0, h = 0;
        std::string why;
        std::string px = window_pixels(x_window_of(top));
        return window_size(x_window_of(top), &w, &h) && grid_places_in(px, w, h, &seen, &why) &&
               seen.edges == allocated.edges && seen.rows_top == allocated.rows_top &&
               seen.row_height == allocated.row_height;
      },
      5);
  EXPECT_EQ(seen.edges, allocated.edges);
  EXPECT_EQ(seen.title_top, allocated.title_top);
  EXPECT_EQ(seen.title_bottom, allocated.title_bottom);
  EXPECT_EQ(seen.rows_top, allocated.rows_top);
  EXPECT_EQ(seen.row_height, allocated.row_height);
}

} // namespace gridora_test
