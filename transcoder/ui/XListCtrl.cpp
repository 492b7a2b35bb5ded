/*
 * Keeps a row's whole state in its table items: the text and check state in Qt's own roles, the
 * pointer and the two flags in private ones. Setters write those roles, and StyleRow then derives
 * colour and font from the first cell's flags. Clicks come in through Qt's signals, change the
 * boxes first and are then emitted to the owner. Width changes go from resizeEvent to Stretch,
 * measured against the last width seen.
 */
#include "transcoder/ui/XListCtrl.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionButton>

namespace {
// The flags are written to every cell of a row but read back from column 0, while the pointer is
// stored in column 0 alone.
constexpr int kEnabledRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;
constexpr int kActiveRole = Qt::UserRole + 3;
// A stretch column is not narrowed below this (room for a few characters around "…").
constexpr int kMinStretchWidth = 60;
}  // namespace

CheckHeader::CheckHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) { setSectionsClickable(true); }

void CheckHeader::SetState(int state) {
  state_ = state;
  viewport()->update();
}

// The base class may leave the painter changed, so its state is restored before the box is drawn
// on top.
void CheckHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (logicalIndex != 0 || state_ == 0) return;
  QStyleOptionButton box;
  const int size = style()->pixelMetric(QStyle::PM_IndicatorWidth);
  box.rect = QRect(rect.left() + 3, rect.center().y() - size / 2, size, size);
  box.state = QStyle::State_Enabled | (state_ == 2 ? QStyle::State_On : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
}

XListCtrl::XListCtrl(QWidget* parent) : QTableWidget(parent), header_(new CheckHeader(this)) {
  setHorizontalHeader(header_);
  // A header click is the check box's, never a column selection.
  disconnect(header_, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
  header_->setHighlightSections(false);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  horizontalHeader()->setStretchLastSection(false);
  connect(this, &QTableWidget::cellClicked, this, &XListCtrl::ClickCell);
  connect(header_, &QHeaderView::sectionClicked, this, &XListCtrl::ClickHeader);
}

// Items are made for the columns that exist now, so the columns must be set up first. Without
// ItemIsUserCheckable Qt does not toggle a box itself, which would undo the toggle in ClickCell.
int XListCtrl::InsertRow() {
  const int row = rowCount();
  insertRow(row);
  for (int column = 0; column < columnCount(); ++column) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(kEnabledRole, true);
    setItem(row, column, item);
  }
  return row;
}

void XListCtrl::DeleteAllRows() { setRowCount(0); }

// The setters and getters go through here, so a row out of range, or a cell without an item, makes
// them do nothing or answer a default.
QTableWidgetItem* XListCtrl::Cell(int row, int column) const {
  return row >= 0 && row < rowCount() ? item(row, column) : nullptr;
}

void XListCtrl::SetCellText(int row, int column, const QString& text) {
  if (QTableWidgetItem* cell = Cell(row, column)) cell->setText(text);
}

QString XListCtrl::CellText(int row, int column) const {
  const QTableWidgetItem* cell = Cell(row, column);
  return cell ? cell->text() : QString();
}

void XListCtrl::SetRowData(int row, void* data) {
  if (QTableWidgetItem* cell = Cell(row, 0)) cell->setData(kDataRole, QVariant::fromValue(data));
}

void* XListCtrl::RowData(int row) const {
  const QTableWidgetItem* cell = Cell(row, 0);
  return cell ? cell->data(kDataRole).value<void*>() : nullptr;
}

// Rows without a pointer read as null, so searching for null finds the first such row.
int XListCtrl::FindRow(const void* data) const {
  for (int row = 0; row < rowCount(); ++row)
    if (RowData(row) == data) return row;
  return -1;
}

void XListCtrl::SetCellToolTip(int row, int column, const QString& text) {
  if (QTableWidgetItem* cell = Cell(row, column)) cell->setToolTip(text);
}

void XListCtrl::SetRowEnabled(int row, bool enabled) {
  for (int column = 0; column < columnCount(); ++column)
    if (QTableWidgetItem* cell = Cell(row, column)) cell->setData(kEnabledRole, enabled);
  StyleRow(row);
}

void XListCtrl::SetRowActive(int row, bool active) {
  for (int column = 0; column < columnCount(); ++column)
    if (QTableWidgetItem* cell = Cell(row, column)) cell->setData(kActiveRole, active);
  StyleRow(row);
}

// Active wins over disabled: a disabled but active row keeps the normal text colour. With no mark
// column set (-1) no cell turns bold.
void XListCtrl::StyleRow(int row) {
  const QTableWidgetItem* first = Cell(row, 0);
  if (!first) return;
  const bool active = first->data(kActiveRole).toBool();
  const bool plain = active || first->data(kEnabledRole).toBool();
  QFont mark = font();
  mark.setBold(active);
  for (int column = 0; column < columnCount(); ++column)
    if (QTableWidgetItem* cell = Cell(row, column)) {
      cell->setForeground(plain ? palette().text() : palette().brush(QPalette::Disabled, QPalette::Text));
      cell->setFont(column == markColumn_ ? mark : font());
    }
}

// The widths as they stand when the list appears are the base: later changes stretch.
void XListCtrl::showEvent(QShowEvent* event) {
  QTableWidget::showEvent(event);
  lastWidth_ = width();
}

void XListCtrl::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  // Resizes before the list is shown only record the width, so layout at start-up does not disturb
  // the column widths.
  if (isVisible() && lastWidth_ > 0) Stretch(width() - lastWidth_);
  lastWidth_ = width();
}

// Integer division drops the remainder, which is then handed out one pixel at a time: 7 over three
// columns gives 3, 2, 2 and -7 gives -3, -2, -2.
void XListCtrl::Stretch(int delta) {
  if (stretch_.isEmpty() || delta == 0) return;
  const int n = int(stretch_.size());
  for (int i = 0; i < n; ++i) {
    // Shares as even as integers go: the first columns take the remainder.
    const int share = delta / n + (i < std::abs(delta) % n ? (delta > 0 ? 1 : -1) : 0);
    const int column = stretch_[i];
    // The floor is the smaller of the current width and the minimum: a column of 80 with share -30
    // stops at 60, while one already at 40 stays at 40 instead of jumping up to 60.
    setColumnWidth(column, std::max(columnWidth(column) + share, std::min(columnWidth(column), kMinStretchWidth)));
  }
}

bool XListCtrl::RowEnabled(int row) const {
  const QTableWidgetItem* cell = Cell(row, 0);
  return cell && cell->data(kEnabledRole).toBool();
}

void XListCtrl::SetCheck(int row, int state) {
  QTableWidgetItem* cell = Cell(row, 0);
  if (!cell) return;
  // An empty value removes the box altogether, and Check recognises that state by the invalid
  // variant.
  if (state < 0)
    cell->setData(Qt::CheckStateRole, QVariant());
  else
    cell->setCheckState(state ? Qt::Checked : Qt::Unchecked);
}

int XListCtrl::Check(int row) const {
  const QTableWidgetItem* cell = Cell(row, 0);
  if (!cell || !cell->data(Qt::CheckStateRole).isValid()) return -1;
  return cell->checkState() == Qt::Checked ? 1 : 0;
}

QList<int> XListCtrl::SelectedRows() const {
  QList<int> rows;
  // The selection model gives no useful order, hence the sort.
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The click is reported even when nothing was toggled, for example on a disabled row or another
// column.
void XListCtrl::ClickCell(int row, int column) {
  if (column == 0 && RowEnabled(row) && Check(row) >= 0) SetCheck(row, Check(row) ? 0 : 1);
  emit rowClicked(row, column);
}

// Rows without a box are skipped, but disabled rows with one are set too, unlike in ClickCell. The
// signal comes last, so a receiver reads the finished row states.
void XListCtrl::ClickHeader(int column) {
  if (column != 0 || HeaderCheck() == 0) return;
  SetHeaderCheck(HeaderCheck() == 2 ? 1 : 2);
  for (int row = 0; row < rowCount(); ++row)
    if (Check(row) >= 0) SetCheck(row, HeaderCheck() == 2 ? 1 : 0);
  emit headerCheckClicked(HeaderCheck());
}
