#include "boardview.h"

namespace vboard {
void PrintTo(const RegisterWrite &write, std::ostream *os)
{
    *os << "(register " << int(write.reg) << ", 0x" << std::hex << int(write.value) << std::dec
        << ")";
}
} // namespace vboard

namespace fake {

vboard::BoardModel boardSees(uint16_t base)
{
    vboard::BoardModel model;
    int64_t time = 0;
    for (const Event &e : events()) {
        ++time;
        if (e.kind == Event::Out && e.port >= base && e.port <= base + 2)
            model.portWrite(e.port - base, static_cast<uint8_t>(e.value), time);
    }
    return model;
}

std::vector<vboard::RegisterWrite> registerWrites(uint16_t base)
{
    return boardSees(base).writes();
}

} // namespace fake
