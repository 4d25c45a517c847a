#include "form.h"

#include <QPalette>

TForm::TForm(QWidget *parent)
    : QWidget(parent)
{
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}
