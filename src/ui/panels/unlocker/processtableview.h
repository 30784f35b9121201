#pragma once
// The styled, unsortable table of the unlocker's locking processes: whole rows, a fixed
// tick column, the name and image columns sharing the width.
#include "ui/widgets/datatableview.h"

namespace kelvoranth {

class ProcessTableView : public DataTableView
{
    Q_OBJECT

public:
    explicit ProcessTableView(QWidget *parent = nullptr);
    ~ProcessTableView() override;

    void setModel(QAbstractItemModel *model) override;
    void applyStyle();
    void applyColumnSizing();
};

} // namespace kelvoranth
