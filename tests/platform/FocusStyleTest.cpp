#include "FocusStyle.h"

#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <memory>

using namespace orveld;

namespace {

// The default button looks the same with the focus as without it under the
// plain style until the first Tab; with ours the focus shows on every button
// from the start.
TEST(FocusStyle, FocusShowsOnDefaultAndToolButtons) {
    QWidget window;
    window.resize(300, 100);
    auto* main = new QPushButton(QStringLiteral("Install all Updates"), &window);
    main->setGeometry(10, 10, 130, 25);
    main->setDefault(true);
    auto* other = new QPushButton(QStringLiteral("Refresh"), &window);
    other->setGeometry(150, 10, 130, 25);
    auto* tool = new QToolButton(&window);
    tool->setText(QStringLiteral("..."));
    tool->setGeometry(10, 50, 24, 24);
    tool->setFocusPolicy(Qt::TabFocus);
    auto style = std::make_unique<TFocusStyle>(QStyleFactory::create(QStringLiteral("Fusion")));
    for (QWidget* w :
         {static_cast<QWidget*>(main), static_cast<QWidget*>(other), static_cast<QWidget*>(tool)})
        w->setStyle(style.get());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (QWidget* button : {static_cast<QWidget*>(main), static_cast<QWidget*>(tool)}) {
        SCOPED_TRACE(button->metaObject()->className());
        button->setFocus(Qt::OtherFocusReason); // as a window gives it at start
        ASSERT_TRUE(button->hasFocus());
        const QImage focused = button->grab().toImage();
        other->setFocus(Qt::OtherFocusReason);
        const QImage unfocused = button->grab().toImage();
        EXPECT_NE(focused, unfocused);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(main), static_cast<QWidget*>(other), static_cast<QWidget*>(tool)})
        w->setStyle(nullptr);
}

} // namespace
