#include "connection/ports/port_choice.h"

#include <optional>

#include <QFileInfo>

#include "connection/ports/usb_port.h"
#include "connection/qt_serial_component.h"

namespace vantrel {

PortAccess serialPortFor(const QString& text, PortForm form, PortLister list) {
    switch (form) {
        case PortForm::ComN:
            return {text, std::make_unique<QtSerialComponent>(systemPortResolver())};
        case PortForm::Device:
            // The device keeps the name it was given (a /dev/serial/by-id name
            // stays one in every message); a relative path is taken from the
            // current folder.
            return {QStringLiteral("COM1"), std::make_unique<QtSerialComponent>(
                                                singleDeviceResolver(1, QFileInfo(text).absoluteFilePath(), text))};
        case PortForm::Usb:
            break;
    }
    PortResolver resolver;
    if (const std::optional<UsbPortId> id = parseUsbPortId(text, nullptr))
        resolver = usbPortResolver(*id, text, std::move(list));
    return {QStringLiteral("COM1"), std::make_unique<QtSerialComponent>(std::move(resolver))};
}

}  // namespace vantrel
