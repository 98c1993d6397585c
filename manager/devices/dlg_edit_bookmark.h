#pragma once

#include <QDialog>

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

// The bookmark editor, a modal dialog "Edit bookmarks": every bookmark of
// this computer with its note, and bookmarks added, changed or removed for
// any serial. Each change goes to the document's bookmark store at once; OK
// only closes. The size is kept in "Layout/EditBookmark"; F1 opens help
// context 32000.
class CDlgEditBookmark : public QDialog {
    Q_OBJECT
public:
    // `preselected`: the serial to select when the list is first filled, -1
    // for none.
    CDlgEditBookmark(model::CUPLManagerDoc &doc, qint64 preselected, QWidget *parent);
    ~CDlgEditBookmark() override;

private:
    model::CUPLManagerDoc &doc_;
    qint64 preselected_;
};

}  // namespace upl::devices
