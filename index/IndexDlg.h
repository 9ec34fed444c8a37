#pragma once

// TCreateIdxForm, the "Create Index Xml" dialog: a maker picks the setup
// program of a new release, takes its version from the file (or from the
// application's main executable, or types it), writes release notes in
// link-label markup with a live preview, optionally adds a portable entry, and
// saves the update index (IndexFile.h). The notes of an earlier index can be
// imported.
//
// The caller creates the dialog, runs it modally and frees it. It ends with
// Accepted only after an index was written; SaveDialog1().FileName is then the
// written file. Leaving with unsaved input asks first.
//
// Every message box and file dialog goes through DialogService, so tests
// answer them. GUI thread only.

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QAction;
class QToolButton;

namespace orveld {

class TLinkLabel;
enum class SoundKind;

// One file dialog of the form and what it remembers while the form exists.
struct TFileDialogState {
    QString Title;
    QString Filter;
    QString DefaultExt;
    bool Save = false;
    bool MustExist = false;
    QString InitialDir;
    QString FileName; // after a confirmed dialog: the chosen file's full path
};

class TCreateIdxForm : public QDialog {
    Q_OBJECT

public:
    explicit TCreateIdxForm(QWidget* parent = nullptr);
    ~TCreateIdxForm() override;

    // The current settings have been written.
    bool Saved() const { return m_saved; }
    const TFileDialogState& SaveDialog1() const { return m_saveDialog1; }

    // The lines of the notes as the field shows them, wrapped at its width:
    // what a save writes, one file line each.
    QStringList NotesDisplayLines() const;

    // Closes with the cancel result unless the user keeps unsaved input.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void FileButtonClick();
    void ApplyVersion(const QString& text);
    void VersionEditChange();
    void VerButtonClick();
    void NotesMemoChange();
    void SetupEditChange();
    void PortableCheckBoxClick();
    void OnlyPortableCheckBoxClick();
    void OKActionUpdate();
    void OKActionExecute();
    void LoadButtonClick();
    bool FormCloseQuery();

    QString SetupPath() const;
    QString PortableFile(bool ForSize) const;
    void DefaultPortableName();
    QString DefaultFolder() const;
    QString SetupBaseIndexName() const;
    bool OnlyPortableMode() const;
    // Shows dialog, remembers the chosen file; empty when cancelled.
    QString Execute(TFileDialogState& dialog);
    // A box preceded by its sound, at the dialog's left + 10 and top + 30.
    QMessageBox::StandardButton showMessage(SoundKind sound, QMessageBox::Icon icon, const QString& caption,
                                            const QString& text, QMessageBox::StandardButtons buttons);
    void showError(const QString& text);

    QLabel* Image1;
    QLabel* Label4;
    QGroupBox* GroupBox2;
    QCheckBox* PortableCheckBox;
    QCheckBox* OnlyPortableCheckBox;
    QLabel* Label5;
    QLineEdit* PortableEdit;
    QPushButton* FileButton;
    QLabel* Label1;
    QLineEdit* SetupEdit;
    QLabel* Label2;
    QLineEdit* VersionEdit;
    QWidget* VerPanel;
    QToolButton* VerButton;
    QLabel* Label3;
    QPlainTextEdit* NotesMemo;
    QGroupBox* GroupBox1;
    TLinkLabel* lblDetails;
    TLinkLabel* LinkLabel1;
    QAction* OKAction;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    TFileDialogState m_openDialog1; // the setup file
    TFileDialogState m_openDialog2; // the application's main executable
    TFileDialogState m_openDialog3; // an index to import from
    TFileDialogState m_saveDialog1; // the index to write
    bool m_saved = false;
};

} // namespace orveld
