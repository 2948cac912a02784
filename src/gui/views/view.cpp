#include "gui/views/view.h"

#include "gui/grid/hivemeter_vst.h"

namespace hm {

std::string TView::Name()
{
    THivemeterVST* grid = Grid();
    return grid != nullptr ? grid->LayoutName() : std::string();
}

} // namespace hm
