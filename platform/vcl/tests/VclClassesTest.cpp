#include "VclClasses.h"

#include <gtest/gtest.h>

using namespace vcl;

namespace {

// An item that fires an event of its own and counts its frees.
class Tab : public TCollectionItem {
public:
    Tab(TCollection* Collection, int* Freed) : TCollectionItem(Collection), freed_(Freed) {}
    ~Tab() override
    {
        if (freed_)
            ++*freed_;
    }
    void SetCaption(const QString& Value)
    {
        Caption = Value;
        Changed(false);
    }
    void Assign(TPersistent* Source) override
    {
        if (auto* tab = dynamic_cast<Tab*>(Source))
            Caption = tab->Caption;
    }
    void Click()
    {
        if (OnClick)
            OnClick(this);
    }
    QString Caption;
    TNotifyEvent OnClick;

private:
    int* freed_;
};

QString Captions(const TCollection& c)
{
    QStringList list;
    for (int i = 0; i < c.Count(); ++i)
        list << c.ItemAs<Tab>(i)->Caption + QString::number(c.Items(i)->GetIndex());
    return list.join(QLatin1Char(','));
}

} // namespace

TEST(VclCollection, ItemsAreMadeMovedAndFreedByTheirCollection)
{
    int freed = 0;
    TObject* changed = nullptr;
    int updates = 0;
    auto collection = std::make_unique<TCollection>([&](TCollection* c) { return new Tab(c, &freed); });
    collection->OnChange = [&](TObject* Sender) {
        changed = Sender;
        ++updates;
    };
    for (const char* caption : {"a", "b", "c"})
        collection->ItemAs<Tab>(collection->Add()->GetIndex())->Caption = QLatin1String(caption);
    EXPECT_EQ(updates, 3);
    auto* inserted = static_cast<Tab*>(collection->Insert(1));
    inserted->Caption = QStringLiteral("i");
    EXPECT_EQ(Captions(*collection), (QStringLiteral("a0,i1,b2,c3")));
    EXPECT_EQ(changed, collection.get());

    // An item tells of its own change; an update bracket tells once for all.
    inserted->SetCaption(QStringLiteral("j"));
    EXPECT_EQ(changed, static_cast<TObject*>(inserted));
    updates = 0;
    collection->BeginUpdate();
    inserted->SetCaption(QStringLiteral("k"));
    inserted->SetIndex(99);
    collection->Delete(0);
    EXPECT_EQ(updates, 0);
    collection->EndUpdate();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Captions(*collection), (QStringLiteral("b0,c1,k2")));
    EXPECT_EQ(freed, 1);

    // IDs are never reused; a freed item leaves; an item moves to another collection.
    const int idOfK = inserted->ID();
    EXPECT_EQ(collection->FindItemID(idOfK), inserted);
    delete collection->Items(0);
    EXPECT_EQ(Captions(*collection), (QStringLiteral("c0,k1")));
    EXPECT_GT(collection->Add()->ID(), idOfK);
    TCollection other([](TCollection* c) { return new Tab(c, nullptr); });
    inserted->SetCollection(&other);
    EXPECT_EQ(inserted->GetCollection(), &other);
    EXPECT_EQ(collection->Count(), 2);
    EXPECT_EQ(collection->FindItemID(idOfK), nullptr);

    // Assign copies item by item into items of its own class.
    collection->Assign(&other);
    EXPECT_EQ(Captions(*collection), (QStringLiteral("k0")));

    // Items fire events with themselves as senders; the collection frees what is left.
    TObject* clicked = nullptr;
    auto* tab = collection->ItemAs<Tab>(0);
    tab->OnClick = [&](TObject* Sender) { clicked = Sender; };
    tab->Click();
    EXPECT_EQ(clicked, static_cast<TObject*>(tab));
    freed = 0;
    collection.reset();
    EXPECT_EQ(freed, 1);
}
