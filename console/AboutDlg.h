#pragma once

// TAboutForm: the console's about box. The product picture, the title with the
// running executable's version, and the maker's notice as a link label whose
// links open in the desktop's browser (or mail program). Created for one
// showing and freed after it; GUI thread only.

#include <QDialog>

class QLabel;
class QPushButton;

namespace orveld {
class TLinkLabel;
}

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Label1;
    orveld::TLinkLabel* LinkLabel1;
    QPushButton* Button1;

    // Label1 = application title + " " + Version.
    void SetVersionText(const QString& Version);

    // The maker's notice shown in LinkLabel1 (markup).
    static QString NoticeText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void LinkLabel1LinkClick(const QString& URI);
};
