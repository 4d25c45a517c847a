#include "application.h"
#include "segment.h"

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    TForm7Segment Form7Segment;
    Form7Segment.show();
    return application.exec();
}
