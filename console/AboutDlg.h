#pragma once

// TAboutForm: the console's about box. The product picture, the title with the
// running executable's version, and the maker's notice as a link label whose
// links open in the desktop's browser (or mail program). Created for one
// showing and freed after it. Its controls are private and carry their design
// names (Image1, Label1, LinkLabel1, Button1): find them by name. GUI thread only.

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

    // Label1 = application title + " " + Version.
    void SetVersionText(const QString& Version);

    // The console has no update site of its own: the notice says who updates it.
    void SetPackageManaged(bool Value);

    // The maker's notice shown in LinkLabel1 (markup).
    static QString NoticeText();
    static constexpr const char* PackageManagedText = "Updated by your system's package manager";

    // Shows the box for the running program, modally and centred on `mainWindow`.
    static void ShowFor(QWidget* mainWindow);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Image1;
    QLabel* Label1;
    orveld::TLinkLabel* LinkLabel1;
    QPushButton* Button1;

    void FormCreate();
    void LinkLabel1LinkClick(const QString& URI);
};
