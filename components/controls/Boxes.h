#pragma once
// TControlScrollBox: a scroll box designed like a form, the base of every
// settings page a configurator hands to the host.
//
// A derived class builds its design in LoadDesign() and calls InitForm() at
// the end of its own constructor (the design needs the derived object).
// InitForm() fails with EResNotFound "Resource for <class> is not found." when
// the class has no design of its own, then fires OnCreate. An error of
// OnCreate (and of OnDestroy, fired first when the box goes) is reported
// through the exception handler and does not stop construction.
//
// The controls of a design are placed on Content(), the widget the box
// scrolls; it follows the box's width and height unless the design asks for
// more room than the box has.

#include <QtWidgets/QScrollArea>

class QStackedWidget;
class QVBoxLayout;

#include <exception>
#include <functional>
#include <stdexcept>

class EResNotFound : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TControlScrollBox : public QScrollArea
{
    Q_OBJECT
public:
    // A plain box (no design): 320 by 240 pixels.
    explicit TControlScrollBox(QWidget *owner = nullptr);
    ~TControlScrollBox() override;

    QWidget *Content() const { return m_content; }

    std::function<void(QObject *Sender)> OnCreate;
    std::function<void(QObject *Sender)> OnDestroy;

    // Where OnCreate/OnDestroy errors go; by default a warning on the log.
    using TExceptionHandler = std::function<void(std::exception_ptr)>;
    static void SetExceptionHandler(TExceptionHandler handler);
    static void HandleException(std::exception_ptr error);

    // Adds a notebook page named PageName: a grey bar with Title in white
    // bold (none for an empty title) above a vertical layout for the page's
    // controls, which it answers.
    static QVBoxLayout *AddTitledPage(QStackedWidget *Notebook, const QString &PageName, const QString &Title);

protected:
    // Builds the class's design on Content(); false when the class has none.
    virtual bool LoadDesign() { return false; }
    // The creation step of the design (after LoadDesign, before OnCreate).
    virtual void FormCreate() {}
    // Loads the design and fires OnCreate; see above.
    void InitForm();

private:
    QWidget *m_content;
};
