#include "store/commands.hpp"
#include "host/dispatcher.hpp"
#include "store/extract.hpp"
#include "store/resume.hpp"
#include "store/thumbnail.hpp"

namespace dorv::store {
namespace {
using host::Call;

// Lock, run, answer: the shape of every command but the two uploads.
template <class Work>
host::SyncHandler with_store(Work work) {
  return [work](Call& c) -> Result<ordered_json> {
    auto lock = TRY(c.lock_state<ResumeDb>("state"));
    return work(c, *lock);
  };
}

}  // namespace

void register_resume_commands(host::Dispatcher& d) {
  // Uploads extract before they take the lock, so a long PDF does not hold the store; a failed
  // extraction stores nothing.
  d.add_sync("upload_resume", [](Call& c) -> Result<ordered_json> {
    auto path = TRY(c.arg<std::string>("filePath"));
    auto store = TRY(c.state<ResumeDb>("state"));
    auto document = TRY(extract_document(c.app(), path));
    {
      auto lock = TRY(store->lock());
      TRY(resume::save(*lock, document));
    }
    return to_json(ResumeStatus{document.file_name, document.updated_at, thumbnail_data_url(document.thumbnail)});
  });

  d.add_sync("upload_context_attachment", [](Call& c) -> Result<ordered_json> {
    auto path = TRY(c.arg<std::string>("filePath"));
    auto store = TRY(c.state<ResumeDb>("state"));
    auto document = TRY(extract_document(c.app(), path));
    std::int64_t id = 0;
    {
      auto lock = TRY(store->lock());
      id = TRY(resume::add_attachment(*lock, document));
    }
    return to_json(
        ContextAttachment{id, document.file_name, document.updated_at, thumbnail_data_url(document.thumbnail)});
  });

  d.add_sync("get_resume_status", with_store([](Call&, sqlite::Connection& db) -> Result<ordered_json> {
               auto status = TRY(resume::status(db));
               return status ? to_json(*status) : ordered_json(nullptr);
             }));

  d.add_sync("clear_resume", with_store([](Call&, sqlite::Connection& db) -> Result<ordered_json> {
               TRY(resume::clear(db));
               return nullptr;
             }));

  d.add_sync("get_context_attachments", with_store([](Call&, sqlite::Connection& db) -> Result<ordered_json> {
               ordered_json list = ordered_json::array();
               for (const auto& attachment : TRY(resume::attachments(db))) list.push_back(to_json(attachment));
               return list;
             }));

  d.add_sync("clear_context_attachment", [](Call& c) -> Result<ordered_json> {
    auto id = TRY(c.arg<std::int64_t>("attachmentId"));
    auto lock = TRY(c.lock_state<ResumeDb>("state"));
    TRY(resume::remove_attachment(*lock, id));
    return nullptr;
  });

  // Reads without the lock helper: the builder takes the lock itself and never fails.
  d.add_sync("get_resume_context", [](Call& c) -> Result<ordered_json> {
    auto store = TRY(c.state<ResumeDb>("state"));
    auto text = load_resume_context(*store);
    return text ? ordered_json(*text) : ordered_json(nullptr);
  });
}

}  // namespace dorv::store
