// XListCtrl: the task list's control kit on Qt's item views. A report-style table with one
// text cell per column, a check box per row in the first column, a check box in the first
// column's header, one opaque pointer per row and a per-row enable flag.
//
// Check boxes are driven by the kit, never by Qt's own item toggling: a click into the
// first cell of an enabled row that has a box toggles it, a click on a header that has a
// box flips the header and sets every row box to match. Both clicks are then reported
// (rowClicked, headerCheckClicked), so the owner can keep its data in step.
//
// Stretch columns take up every change of the list's width after it is first shown, shared
// evenly and never below a readable minimum; the other columns keep their widths. Widths
// set before the list is shown (built, stored) are kept as they are.
#pragma once

#include <QHeaderView>
#include <QTableWidget>

// The first column's header, painted with a check box.
class CheckHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit CheckHeader(QWidget* parent);
  // 0 no box, 1 unchecked, 2 checked.
  int State() const { return state_; }
  void SetState(int state);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  int state_ = 0;
};

class XListCtrl : public QTableWidget {
  Q_OBJECT
 public:
  explicit XListCtrl(QWidget* parent = nullptr);

  int InsertRow();  // appends a row of empty cells; answers its index
  void DeleteAllRows();
  void SetCellText(int row, int column, const QString& text);
  QString CellText(int row, int column) const;
  void SetRowData(int row, void* data);
  void* RowData(int row) const;
  int FindRow(const void* data) const;  // -1 when no row holds data
  void SetCellToolTip(int row, int column, const QString& text);
  // A disabled row is drawn greyed, unless it is marked active: then in normal colour, its
  // cell in the active mark column bold (the other cells keep their width: bold text of a
  // narrow column would be elided).
  void SetRowEnabled(int row, bool enabled);
  bool RowEnabled(int row) const;
  void SetRowActive(int row, bool active);
  void SetActiveMarkColumn(int column) { markColumn_ = column; }
  void SetStretchColumns(const QList<int>& columns) { stretch_ = columns; }
  // -1 no box, 0 unchecked, 1 checked.
  void SetCheck(int row, int state);
  int Check(int row) const;
  // The header of column 0: 0 none, 1 unchecked, 2 checked.
  int HeaderCheck() const { return header_->State(); }
  void SetHeaderCheck(int state) { header_->SetState(state); }
  // The selected rows in ascending order.
  QList<int> SelectedRows() const;

  // What a user click does: the kit's own toggling, then the report.
  void ClickCell(int row, int column);
  void ClickHeader(int column);

 signals:
  void rowClicked(int row, int column);
  void headerCheckClicked(int state);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QTableWidgetItem* Cell(int row, int column) const;
  void StyleRow(int row);
  void Stretch(int delta);

  CheckHeader* header_;
  QList<int> stretch_;
  int markColumn_ = -1;
  int lastWidth_ = -1;
};
