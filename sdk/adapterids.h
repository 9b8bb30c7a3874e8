#pragma once

// The vendor and product ID that the adapter search and the open by path match.
// Built-in defaults until the application sets those of its settings; set them
// before the first search.

#include <QString>
#include <QtGlobal>

namespace usbos {

inline constexpr quint16 kDefaultVendorId = 0x1209;
inline constexpr quint16 kDefaultProductId = 0x0001;
void setAdapterIds(quint16 vid, quint16 pid);
quint16 adapterVendorId();
quint16 adapterProductId();
// "vid_xxxx&pid_xxxx", lower case, as device interface paths carry it.
QString adapterIdText();

} // namespace usbos
