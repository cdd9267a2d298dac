/*
 * Builds the navigation-UI protocol's single directory on first use by registering the factory of
 * each message class from two explicit lists. The first holds what the daemon sends and the second
 * what the UI sends.
 */
#include "local_messaging/navigation_ui/jivora_directory.h"

#include "local_messaging/navigation_ui/messages_from_ui.h"
#include "local_messaging/navigation_ui/messages_to_ui.h"

namespace jivora {

JivoraDirectory& JivoraDirectory::instance()
{
    // Never destroyed, so that it outlives every user, static ones included.
    static JivoraDirectory* const directory = [] {
        // The lambda runs once, under the language's thread-safe initialisation of function-local
        // statics, so every caller sees the directory already filled.
        JivoraDirectory* created = new JivoraDirectory;
        // What the daemon sends, then what the UI sends.
        created->addAll<AcknowledgeMessage, DorvikInitMorvaneAction, FeaturesInfoEvent, InboxInfoEvent,
                        StatusListInfoEvent, ConnectionStateEvent, ActivationStateEvent, PrivacyStateEvent,
                        OrderInfoEvent, OrderReceivedEvent, OrderModifiedEvent, OrderDeletedEvent,
                        TextMessageInfoEvent, TextMessageReceivedEvent, TextMessageModifiedEvent,
                        TextMessageDeletedEvent, StatusInfoEvent, StatusListUpdatedEvent, KeepAliveEvent,
                        LogbookStateEvent, CurrentWorkingTimeStateEvent, GPSFeedEvent, RequestDockingStateAction,
                        RequestPowerStateAction>();
        // The first list holds 24 classes and this one 33, 57 in all. The test keeps its own
        // catalogue of the same classes with their ids, so a class added here needs an entry there
        // as well.
        created->addAll<MorvaneInitDorvikAction, RequestFeaturesInfoAction, RequestWorkingTimeStateAction,
                        ChangeWorkingTimeStateAction, RequestConnectionStateAction, RequestActivationStateAction,
                        RequestAllItemsAction, RequestStatusListAction, MarkReadOrderAction, AcceptOrderAction,
                        RejectOrderAction, CancelOrderAction, StartOrderAction, SuspendOrderAction,
                        ResumeOrderAction, CompleteOrderAction, SendStatusOrderAction, ChangeActiveStateAction,
                        DeleteOrderAction, MarkReadTextMessageAction, DeleteTextMessageAction,
                        SendTextMessageAction, SendStatusAction, ChangeLogbookModeAction, NavigationStateEvent,
                        SetDriverIdAction, SuspendAction, GPSEvent, SetOdometerAction, DockingStateEvent,
                        PowerStateEvent, RequestLogbookStateAction, RequestPrivacyStateAction>();
        return created;
    }();
    // Every call returns the same object, and the pointer cannot be null because new throws rather
    // than returning null.
    return *directory;
}

} // namespace jivora
