// The list on Win32: an owner-data ListView (the control asks for the cells it draws, so 20,000
// rows cost nothing until they are shown), custom-drawn in the theme colour. Rows and columns
// are counted from 1 in the API.
#include "ui/win32/win32_access.h"  // windows.h before the other system headers

#include <commctrl.h>

#include "ui/list_rows.h"

namespace ui {

// Keeps every row's text in a ListRows and shows it through an owner-data report ListView. The
// control holds only a row count, each row's selection and the focus, and asks Notify for each
// cell's text as it draws. Each change to the stored rows is followed by SyncCount so the
// control's count matches. DeleteRow re-applies the selection because the control tracks it by
// index. Notify and the header subclass both colour the view from the shared colour field, which
// SetColour updates. When no control could be made, view stays null, the List still stores rows,
// and the methods that reach the control check view first.
struct List::Impl {
  ListRows rows;
  HWND view = nullptr;
  Colour colour = Rgb(255, 255, 255);
  std::function<void()> rightClick;
  // Nesting depth of SuspendRedraw calls; while above zero, SyncCount and SetCell leave repainting
  // to ResumeRedraw.
  int suspended = 0;
  // Image list used only to set the row height; the destructor destroys it.
  HIMAGELIST rowHeight = nullptr;
  std::wstring cellBuffer;  // the text handed to the control for the cell it draws

  // Nonzero when the 0-based index is selected; false when there is no control.
  int Selected(int index) const {
    return view != nullptr && (ListView_GetItemState(view, index, LVIS_SELECTED) & LVIS_SELECTED);
  }
  void Select(int index, bool on) const {
    ListView_SetItemState(view, index, on ? LVIS_SELECTED : 0, LVIS_SELECTED);
  }
  // 0-based index of the focused row, or -1 when there is none or no control.
  int Focused() const { return view == nullptr ? -1 : ListView_GetNextItem(view, -1, LVNI_FOCUSED); }
  // Clears the focus flag from the focused row first, then sets it on index; index -1 leaves no
  // row focused.
  void Focus(int index) const {
    const int current = Focused();
    if (current >= 0) ListView_SetItemState(view, current, 0, LVIS_FOCUSED);
    if (index >= 0) ListView_SetItemState(view, index, LVIS_FOCUSED, LVIS_FOCUSED);
  }
  // Gives the control the new row count without repainting or scrolling, then repaints the whole
  // view unless redraw is suspended, in which case ResumeRedraw repaints later.
  void SyncCount() const {
    if (view != nullptr)
      ListView_SetItemCountEx(view, rows.Count(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    if (view != nullptr && suspended == 0) InvalidateRect(view, nullptr, FALSE);
  }

  // The right-click rule: a row that is not selected is selected the way a left click selects
  // it; a selected row keeps the selection. Below the last row the selection stays and no row
  // is current.
  void RightPress(int index, KeyModifiers modifiers) const {
    if (view == nullptr) return;
    if (index >= 0 && index < rows.Count()) {
      if (!Selected(index)) {
        if (modifiers & kShiftKey) {
          // The range runs from the focused row to the clicked one; e.g. focus at 2 and a Shift
          // press on 5 selects 2 through 5, and adding Ctrl keeps rows already selected; with no
          // focus the range is the clicked row alone.
          const int anchor = Focused() >= 0 ? Focused() : index;
          // Index -1 applies the change to every item, which clears the selection.
          if (!(modifiers & kControlKey)) Select(-1, false);
          for (int i = std::min(anchor, index); i <= std::max(anchor, index); ++i) Select(i, true);
        } else if (modifiers & kControlKey) {
          Select(index, true);
        } else {
          Select(-1, false);
          Select(index, true);
        }
      }
      Focus(index);
    } else {
      Focus(-1);
    }
    if (rightClick) {
      // The handler is copied before it runs, so a handler that calls SetRightClickHandler
      // replaces rightClick without destroying the function being executed.
      auto handler = rightClick;
      handler();
    }
  }

  bool Notify(NMHDR* header, LRESULT* result) {
    switch (header->code) {
      case LVN_GETDISPINFOW: {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        if (info->item.mask & LVIF_TEXT) {
          // The control asks with a 0-based item and subitem while ListRows takes a 1-based row
          // and column; the text is kept in cellBuffer because the control reads pszText after
          // Notify returns, and each request overwrites it.
          cellBuffer = win32::ToWide(rows.Cell(info->item.iItem + 1, info->item.iSubItem + 1));
          info->item.pszText = cellBuffer.data();
        }
        *result = 0;
        return true;
      }
      case NM_CUSTOMDRAW: {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        switch (draw->nmcd.dwDrawStage) {
          case CDDS_PREPAINT:
            *result = CDRF_NOTIFYITEMDRAW;
            return true;
          case CDDS_ITEMPREPAINT: {
            const int index = static_cast<int>(draw->nmcd.dwItemSpec);
            if (Selected(index)) {
              // The theme's hue, dark enough to stand out from the rows.
              const int r = Red(colour), g = Green(colour), b = Blue(colour);
              // Lightness is the mean of the largest and smallest channel; above 140, every
              // channel is scaled so it becomes about 140, e.g. (200, 220, 240) gives light 220, k
              // ≈ 0.636 and the fill (127, 140, 152); a darker theme is used unchanged.
              const int light = (std::max({r, g, b}) + std::min({r, g, b})) / 2;
              const double k = light > 140 ? 140.0 / std::max(1, light) : 1.0;
              const Colour selected = Rgb(static_cast<int>(r * k), static_cast<int>(g * k),
                                          static_cast<int>(b * k));
              draw->clrTextBk = RGB(Red(selected), Green(selected), Blue(selected));
              const Colour ink = ContrastColour(selected);
              draw->clrText = RGB(Red(ink), Green(ink), Blue(ink));
              // Clearing the selected and focus states makes the control draw with the colours set
              // above rather than its own selection colours.
              draw->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
            } else {
              // Odd-indexed rows blend white at alpha 135, even ones at 85, the same value the
              // constructor and SetColour give the background, so rows alternate in shade.
              draw->clrTextBk = win32::Blend(Rgba(255, 255, 255, index % 2 ? 135 : 85), colour);
              draw->clrText = RGB(20, 20, 20);
            }
            *result = CDRF_NEWFONT;
            return true;
          }
          default:
            *result = CDRF_DODEFAULT;
            return true;
        }
      }
      case NM_RCLICK: {
        // The control has applied its own right-click selection (the same rule); report it.
        if (rightClick) {
          auto handler = rightClick;
          handler();
        }
        *result = 0;
        return true;
      }
      default:
        // Notifications not handled here return false to the caller of peer->notify.
        return false;
    }
  }
};

namespace {
// The header of the list is the ListView's own child and reports its drawing to the ListView:
// a subclass of the view draws it in the theme colour.
LRESULT CALLBACK ListViewSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR, DWORD_PTR data) {
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Only custom-draw notices from this view's header are taken; other messages, including other
    // WM_NOTIFY codes, go to DefSubclassProc.
    if (header->code == NM_CUSTOMDRAW && header->hwndFrom == ListView_GetHeader(hwnd)) {
      auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
      // data is the address of Impl::colour passed to SetWindowSubclass, so a colour set by
      // SetColour is read at the next paint.
      const Colour colour = *reinterpret_cast<const Colour*>(data);
      if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
      if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
        const RECT r = draw->rc;
        {
          // Scoped so the GDI+ Graphics is released before GDI draws the text on the same device
          // context.
          Gdiplus::Graphics g(draw->hdc);
          // Vertical gradient from the theme colour at the top to seven eighths of each channel at
          // the bottom (200 becomes 175); the half-pixel stretch puts both end colours just
          // outside the item.
          Gdiplus::LinearGradientBrush fill(
              Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(r.top) - 0.5f),
              Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(r.bottom) + 0.5f),
              Gdiplus::Color(255, static_cast<BYTE>(Red(colour)), static_cast<BYTE>(Green(colour)),
                             static_cast<BYTE>(Blue(colour))),
              Gdiplus::Color(255, static_cast<BYTE>(Red(colour) * 7 / 8),
                             static_cast<BYTE>(Green(colour) * 7 / 8),
                             static_cast<BYTE>(Blue(colour) * 7 / 8)));
          g.FillRectangle(&fill, static_cast<INT>(r.left), static_cast<INT>(r.top),
                          static_cast<INT>(r.right - r.left), static_cast<INT>(r.bottom - r.top));
          // A faint white line on the right edge separates columns, and a faint dark line along
          // the bottom separates the header from the rows.
          Gdiplus::Pen edge(Gdiplus::Color(90, 255, 255, 255), 1);
          g.DrawLine(&edge, r.right - 1.0f, static_cast<Gdiplus::REAL>(r.top), r.right - 1.0f,
                     static_cast<Gdiplus::REAL>(r.bottom));
          Gdiplus::Pen bottom(Gdiplus::Color(60, 0, 0, 0), 1);
          g.DrawLine(&bottom, static_cast<Gdiplus::REAL>(r.left), r.bottom - 1.0f,
                     static_cast<Gdiplus::REAL>(r.right), r.bottom - 1.0f);
        }
        wchar_t title[256] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_FORMAT;
        item.pszText = title;
        // 255 leaves room in the 256-character buffer for the terminating null.
        item.cchTextMax = 255;
        Header_GetItem(header->hwndFrom, static_cast<int>(draw->dwItemSpec), &item);
        const Colour ink = ContrastColour(colour);
        SetTextColor(draw->hdc, RGB(Red(ink), Green(ink), Blue(ink)));
        SetBkMode(draw->hdc, TRANSPARENT);
        RECT text = r;
        text.left += 3;
        text.right -= 3;
        // Follows the column's own format, so a column that AddColumn made centred gets a centred
        // title.
        const UINT align = (item.fmt & HDF_CENTER) ? DT_CENTER : DT_LEFT;
        DrawTextW(draw->hdc, title, -1, &text,
                  align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        // The item is fully drawn here, so the header draws nothing more for it.
        return CDRF_SKIPDEFAULT;
      }
      // Header stages other than pre-paint and item pre-paint draw as usual.
      return CDRF_DODEFAULT;
    }
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

backend::ElementPeer* NewListPeer() {
  auto* peer = new backend::ElementPeer;
  peer->kind = win32::Kind::List;
  return peer;
}
}  // namespace

List::List(SkinWindow* window, int x, int y, int width, int height)
    : Element(window, NewListPeer(), x, y, width, height), impl_(std::make_unique<Impl>()) {
  backend::ElementPeer* peer = backend::Access::Peer(*this);
  // With no window there is no control; impl_ still exists and stores rows.
  if (window == nullptr) return;
  win32::WindowState* state = backend::Access::State(*window);
  impl_->colour = window->ThemeColour();
  impl_->view = CreateWindowExW(
      0, WC_LISTVIEWW, L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, x, y,
      std::max(0, width), std::max(0, height), state->hwnd, nullptr, GetModuleHandleW(nullptr),
      nullptr);
  // If creation fails the peer gets no child and the List works without a control.
  if (impl_->view == nullptr) return;
  peer->child = impl_->view;
  SendMessageW(impl_->view, WM_SETFONT, reinterpret_cast<WPARAM>(win32::SkinHFont({}, 12)), FALSE);
  ListView_SetExtendedListViewStyle(impl_->view, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  // Rows 20 pixels high: the control takes its row height from its small images.
  impl_->rowHeight = ImageList_Create(1, 20, ILC_COLOR32, 0, 1);
  ListView_SetImageList(impl_->view, impl_->rowHeight, LVSIL_SMALL);
  const COLORREF back = win32::Blend(Rgba(255, 255, 255, 85), impl_->colour);
  ListView_SetBkColor(impl_->view, back);
  Impl* impl = impl_.get();
  // Subclass id 1, with the address of the colour field as its data.
  SetWindowSubclass(impl_->view, ListViewSubclass, 1, reinterpret_cast<DWORD_PTR>(&impl_->colour));
  // The lambda holds a raw Impl pointer; the destructor clears notify before impl_ is destroyed.
  peer->notify = [impl](NMHDR* header, LRESULT* result) { return impl->Notify(header, result); };
}

List::~List() {
  if (!Alive()) return;
  backend::Access::Peer(*this)->notify = nullptr;
  // The subclass holds a pointer into impl_, so it is removed before impl_ goes away with the
  // List.
  if (impl_->view != nullptr) RemoveWindowSubclass(impl_->view, ListViewSubclass, 1);
  if (impl_->rowHeight != nullptr) ImageList_Destroy(impl_->rowHeight);
}

void List::SetColour(Colour colour) {
  if (!Alive()) return;
  // The top byte is dropped; only the red, green and blue bytes are kept.
  impl_->colour = colour & 0x00FFFFFFu;
  if (impl_->view != nullptr) {
    ListView_SetBkColor(impl_->view, win32::Blend(Rgba(255, 255, 255, 85), impl_->colour));
    InvalidateRect(impl_->view, nullptr, TRUE);
    // The header is invalidated too because its subclass paints from the same colour.
    InvalidateRect(ListView_GetHeader(impl_->view), nullptr, TRUE);
  }
}

void List::AddColumn(const Text& title, int width, bool alignCentre) {
  if (!Alive()) return;
  impl_->rows.columns.push_back({common::AsText(title), width, alignCentre});
  if (impl_->view == nullptr) return;
  std::wstring text = win32::ToWide(title);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  // ColumnCount already includes the new column, so the first column is always left-aligned and
  // later ones centre on request; the stored column keeps alignCentre as given.
  column.fmt = alignCentre && impl_->rows.ColumnCount() > 1 ? LVCFMT_CENTER : LVCFMT_LEFT;
  column.cx = std::max(0, width);
  column.pszText = text.data();
  // Inserted after the existing columns, at 0-based index ColumnCount - 1.
  ListView_InsertColumn(impl_->view, impl_->rows.ColumnCount() - 1, &column);
}

int List::ColumnCount() const { return Alive() ? impl_->rows.ColumnCount() : 0; }

Text List::ColumnTitle(int column) const {
  if (!Alive() || column < 1 || column > ColumnCount()) return {};
  return impl_->rows.columns[static_cast<std::size_t>(column - 1)].title;
}

int List::ColumnWidth(int column) const {
  if (!Alive() || column < 1 || column > ColumnCount()) return 0;
  // With a control, the width comes from the control, so it follows resizing done there; otherwise
  // it is the width stored by AddColumn.
  if (impl_->view != nullptr) return ListView_GetColumnWidth(impl_->view, column - 1);
  return impl_->rows.columns[static_cast<std::size_t>(column - 1)].width;
}

bool List::ColumnCentred(int column) const {
  if (!Alive() || column < 1 || column > ColumnCount()) return false;
  return impl_->rows.columns[static_cast<std::size_t>(column - 1)].centre;
}

int List::AppendRow() {
  if (!Alive()) return 0;
  // Appends one row with no cells.
  impl_->rows.AppendRows(std::vector<std::vector<Text>>(1));
  impl_->SyncCount();
  // The new row's 1-based number, which equals the new count.
  return Count();
}

void List::AppendRows(std::vector<std::vector<Text>> rows) {
  if (!Alive()) return;
  for (auto& row : rows) {
    // Each cell goes through AsText before storage, as in SetCell and AddColumn.
    for (auto& cell : row) cell = common::AsText(cell);
  }
  impl_->rows.AppendRows(std::move(rows));
  impl_->SyncCount();
}

void List::SetCell(int row, int column, const Text& text) {
  if (!Alive() || row < 1 || row > Count() || column < 1) return;
  impl_->rows.SetCell(row - 1, column - 1, common::AsText(text));
  // Only that row is redrawn; while suspended, ResumeRedraw repaints everything.
  if (impl_->view != nullptr && impl_->suspended == 0)
    ListView_RedrawItems(impl_->view, row - 1, row - 1);
}

Text List::Cell(int row, int column) const { return Alive() ? impl_->rows.Cell(row, column) : Text(); }

int List::Count() const { return Alive() ? impl_->rows.Count() : 0; }

int List::FindRow(const Text& text, int fromRow) const {
  return Alive() ? impl_->rows.FindRow(text, fromRow) : 0;
}

void List::DeleteRow(int row) {
  if (!Alive() || row < 1 || row > Count()) return;
  // The owner-data control keeps its selection by index: move it over the removed row.
  const std::vector<int> selected = SelectedRows();
  const int current = CurrentRow();
  impl_->rows.RemoveRow(row - 1);
  if (impl_->view != nullptr) {
    // The selection is cleared before the count drops, then re-applied to the shifted indices.
    impl_->Select(-1, false);
    impl_->SyncCount();
    for (int r : selected) {
      // Rows after the removed one move up, so old 1-based r becomes 0-based r - 2 and earlier
      // rows become r - 1; e.g. deleting row 3 with rows 2 and 5 selected selects indices 1 and 3,
      // that is rows 2 and 4.
      if (r != row) impl_->Select(r > row ? r - 2 : r - 1, true);
    }
    // CurrentRow 0 means none; if the current row itself is removed, no row is focused.
    impl_->Focus(current == 0 || current == row ? -1 : (current > row ? current - 2 : current - 1));
  }
}

void List::RemoveAll() {
  if (!Alive()) return;
  impl_->rows.Clear();
  if (impl_->view != nullptr) {
    // Selection and focus are cleared before the count drops to zero.
    impl_->Select(-1, false);
    impl_->Focus(-1);
    impl_->SyncCount();
  }
}

// Focused returns -1 for none, so 0 means no current row.
int List::CurrentRow() const { return Alive() ? impl_->Focused() + 1 : 0; }

void List::SetCurrentRow(int row) {
  if (!Alive() || impl_->view == nullptr) return;
  // An out-of-range row, or a list with no columns, leaves no current row.
  if (row < 1 || row > Count() || ColumnCount() == 0) {
    impl_->Focus(-1);
    return;
  }
  impl_->Focus(row - 1);
  // Scrolls until the row is fully in view.
  ListView_EnsureVisible(impl_->view, row - 1, FALSE);
}

bool List::IsSelected(int row) const {
  if (!Alive() || row < 1 || row > Count() || ColumnCount() == 0) return false;
  return impl_->Selected(row - 1) != 0;
}

void List::SetSelected(int row, bool selected) {
  if (!Alive() || row < 1 || row > Count() || ColumnCount() == 0 || impl_->view == nullptr) return;
  impl_->Select(row - 1, selected);
}

std::vector<int> List::SelectedRows() const {
  std::vector<int> out;
  if (!Alive() || impl_->view == nullptr) return out;
  int index = -1;
  while ((index = ListView_GetNextItem(impl_->view, index, LVNI_SELECTED)) >= 0) {
    // Stops at indices the control reports past the stored rows.
    if (index >= Count()) break;
    out.push_back(index + 1);
  }
  return out;
}

void List::SuspendRedraw() {
  if (!Alive() || impl_->view == nullptr) return;
  // Only the first of nested calls turns drawing off, so two SuspendRedraw calls need two
  // ResumeRedraw calls before the list repaints.
  if (impl_->suspended++ == 0) SendMessageW(impl_->view, WM_SETREDRAW, FALSE, 0);
}

void List::ResumeRedraw() {
  if (!Alive() || impl_->suspended == 0 || impl_->view == nullptr) return;
  // The last matching resume turns drawing back on and repaints the whole view with erase to show
  // changes made in the meantime.
  if (--impl_->suspended == 0) {
    SendMessageW(impl_->view, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(impl_->view, nullptr, TRUE);
  }
}

void List::SetRightClickHandler(std::function<void()> handler) {
  if (Alive()) impl_->rightClick = std::move(handler);
}

void List::RightClickRow(int row, KeyModifiers modifiers) {
  if (!Alive()) return;
  // Rows outside 1..Count become -1, which clears the current row but keeps the selection before
  // the handler runs.
  impl_->RightPress(row >= 1 && row <= Count() ? row - 1 : -1, modifiers);
}

}  // namespace ui
