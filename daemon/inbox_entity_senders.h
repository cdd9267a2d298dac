#pragma once
// The visitors that send one order or text message to the navigation UI,
// each as the event of its kind, on the normal queue.

#include "daemon/controller.h"
#include "local_messaging/navigation_ui/messages_to_ui.h"
#include "model/inbox_entity.h"

namespace application {

template <class OrderEvent, class TextMessageEvent>
class Controller::InboxEntityEventSender : public IInboxEntityVisitor {
public:
    explicit InboxEntityEventSender(Controller& controller) : controller_(controller) {}

    void visit(const Order& order) override
    {
        OrderEvent event;
        controller_.fillOrderData(event.order, order);
        controller_.sendToNavigationUi(event, false);
    }

    void visit(const TextMessage& message) override
    {
        TextMessageEvent event;
        controller_.fillTextMessageData(event.msg, message);
        controller_.sendToNavigationUi(event, false);
    }

private:
    Controller& controller_;
};

} // namespace application
