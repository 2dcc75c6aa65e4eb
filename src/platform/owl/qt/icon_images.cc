// Icon pixels to pixmaps, cached against the registration they were made from.
#include "platform/owl/qt/icon_images.h"

#include <QImage>
#include <QPainter>
#include <map>
#include <memory>

#include "platform/owl/resources.h"

namespace owl::qt {
namespace {

struct CachedIcon {
  std::shared_ptr<const IconResource> resource;  // kept so that its address stays its own
  QPixmap pixmap;
};

QPixmap Draw(const IconResource* icon) {
  const int width = icon && icon->width > 0 ? icon->width : 16;
  const int height = icon && icon->height > 0 ? icon->height : 16;
  QImage image(width, height, QImage::Format_ARGB32);
  if (icon && icon->argb.size() == static_cast<size_t>(width) * static_cast<size_t>(height)) {
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) line[x] = icon->argb[static_cast<size_t>(y) * width + x];
    }
  } else {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::darkGray);
    painter.drawRect(0, 0, width - 1, height - 1);
  }
  return QPixmap::fromImage(image);
}

}  // namespace

QPixmap IconPixmap(int iconId) {
  // Never destroyed: pixmaps must not outlive the application object at the process's end.
  static auto* cache = new std::map<int, CachedIcon>();
  std::shared_ptr<const IconResource> resource = FindIconResource(iconId);
  auto it = cache->find(iconId);
  if (it != cache->end() && it->second.resource == resource) return it->second.pixmap;
  QPixmap pixmap = Draw(resource.get());
  (*cache)[iconId] = CachedIcon{resource, pixmap};
  return pixmap;
}

QIcon IconOf(int iconId) { return QIcon(IconPixmap(iconId)); }

}  // namespace owl::qt
