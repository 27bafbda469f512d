// Where the keyboard focus is, drawn by the kit's style: one ring per focused control.
#include "KitTestSupport.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace veldmark::test {
namespace {

class KitStyleFocus : public KitWidgetTest {
protected:
    void SetUp() override {
        KitWidgetTest::SetUp();
        m_saved = QApplication::style()->name();
        QApplication::setStyle(new KitStyle);
    }
    void TearDown() override {
        QApplication::setStyle(QStyleFactory::create(m_saved));
        KitWidgetTest::TearDown();
    }

private:
    QString m_saved;
};

// Pixels of the ring's colour inside `area` of `image`.
int ringPixels(const QImage& image, const QRect& area) {
    const QColor accent = InventoryAppearance::accent.color();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
                    std::abs(pixel.blue() - accent.blue()) < 60) {
                ++count;
            }
        }
    }
    return count;
}

// A check box and a radio button ring their indicator and not their title as well; a tool button rings its
// panel and not its label inside it.
TEST_F(KitStyleFocus, ACheckBoxRadioButtonOrToolButtonFocusedByTheKeyboardShowsOneRing) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* check = new QCheckBox(QStringLiteral("包含隐藏文件"), &window);
    auto* radio = new QRadioButton(QStringLiteral("仅本用户"), &window);
    auto* tool = new QToolButton(&window);
    tool->setText(QStringLiteral("工具"));
    tool->setMinimumSize(80, 30);
    column->addWidget(check);
    column->addWidget(radio);
    column->addWidget(tool);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{check, radio, tool}) {
        SCOPED_TRACE(button->text().toStdString());
        button->setFocus(Qt::TabFocusReason);
        QTest::qWait(20);
        const QImage picture = button->grab().toImage();
        QRect inner;
        if (button == tool) {
            inner = picture.rect().adjusted(4, 4, -4, -4); // inside the panel's ring
        } else {
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect indicator = button->style()->subElementRect(
                button == check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
            EXPECT_GT(ringPixels(picture, indicator.adjusted(-3, -3, 3, 3).intersected(picture.rect())), 0)
                << "the indicator shows the focus";
            inner = QRect(indicator.right() + 4, 0, picture.width() - indicator.right() - 4, picture.height());
        }
        EXPECT_EQ(ringPixels(picture, inner), 0);
    }
}

} // namespace
} // namespace veldmark::test
