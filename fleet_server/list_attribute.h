#pragma once
// A field holding a sequence of elements of one attribute type, carried as one
// list node. The field as a whole follows the attribute rules; every element
// is read and written as a required, non-nullable value.

#include "fleet_server/attribute.h"

#include <vector>

namespace kavrin {

template <class E>
class ListAttribute : public AAttribute {
public:
    // Meaningful while Set; empty after a parse that ends Null or Absent.
    const std::vector<E>& elements() const { return elements_; }
    void set(const std::vector<E>& elements)
    {
        elements_ = elements;
        markSet();
    }

protected:
    // A failing element ends the parse with its own exception; the elements
    // read before it stay.
    bool readValue(const AMessageNode& node) override
    {
        const ListMessageNode* list = dynamic_cast<const ListMessageNode*>(&node);
        if (!list)
            return false;
        elements_.clear();
        // Elements are taken by position, which reaches beyond the 256 that a
        // one-byte key can address.
        for (uint32_t i = 0; i < list->size(); ++i) {
            E element;
            element.parseNode(*list->at(i), false);
            elements_.push_back(element);
        }
        return true;
    }

    // Every element is converted before the list node is handed out, so an
    // element that is not Set fails before the container is touched.
    boost::shared_ptr<AMessageNode> valueNode() const override
    {
        boost::shared_ptr<ListMessageNode> list = boost::make_shared<ListMessageNode>();
        for (const E& element : elements_)
            list->set(0, element.toNode(false, true));
        return list;
    }

    void forgetValue() override { elements_.clear(); }

private:
    std::vector<E> elements_;
};

} // namespace kavrin
