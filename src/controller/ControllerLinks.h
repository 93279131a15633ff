#pragma once
// The session controller as the panels of other subsystems see it: the sermon prep panel and its
// editor, and the Bible queue panel (the web video player takes CantavoViewModel::playerReports()).
// A link keeps the controller, which lives as long as the application. Main executor only.
#include <memory>

#include "scripture/BibleQueueController.h"
#include "sermon/SermonPrepController.h"

namespace cantavo {

class CantavoViewModel;

namespace controller {

std::unique_ptr<SermonPrepController> sermonPrepLink(const std::shared_ptr<CantavoViewModel>& controller);
std::unique_ptr<BibleQueueController> bibleQueueLink(const std::shared_ptr<CantavoViewModel>& controller);

}  // namespace controller
}  // namespace cantavo
