#include "desktop.h"

#include "console.h"
#include "fixture.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>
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

GtkLabel *outcome_label_in(GtkWidget *w) {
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

} // namespace gridora_test
