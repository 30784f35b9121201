#pragma once
// The allow/deny window for one write action: shown by the consent server for MCP requests
// and by the pages before their own destructive actions. "拒绝" is the default button, so an
// Enter pressed by habit refuses.
#include <QDialog>

#include "mcp/consentrequest.h"

namespace kelvoranth {

class ConsentDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConsentDialog(const consent::Request &request, QWidget *parent = nullptr);

    // The user's decision; read it after exec() rather than exec()'s own result.
    bool granted() const { return m_granted; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_granted = false;
};

} // namespace kelvoranth
