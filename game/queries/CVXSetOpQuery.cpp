#include <algorithm>
#include <iterator>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "game/queries/CVXQueryKinds.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The operand's members after its dead ones were dropped.
std::vector<THandle> OperandHandles(CVXAQuery& operand) {
  operand.RemoveDead();
  const TObjListHandles& handles = operand.GetList().handles;
  return {handles.begin(), handles.end()};
}

bool FitsOperand(CVXPersistent* object) { return ObjectCast<CVXAQuery>(object) != nullptr; }

// A loaded operand: a query that already counts the holder's reference. The
// stream refuses an object of another class itself, so that it dies there
// and is not handed back to nobody.
CVXAQuery* LoadOperand(CVXPersistStream& stream, const CVXSetOpQuery* holder, const char* name) {
  auto* operand = ObjectCast<CVXAQuery>(stream.PersistObject(nullptr, name, &FitsOperand));
  // A query holding itself, or an operand counted by nobody, would be
  // destroyed twice. A set operation still without operands is one whose
  // load has not ended: it holds this one, and the two would refresh each
  // other without end.
  if (!operand || operand == holder || operand->refcount < 1) ThrowPersistError(ERR_INVALIDFORMAT);
  if (auto* setOp = ObjectCast<CVXSetOpQuery>(operand); setOp && !setOp->first) ThrowPersistError(ERR_INVALIDFORMAT);
  return operand;
}

i32 ChainDepth(CVXAQuery* query) {
  const auto* setOp = ObjectCast<CVXSetOpQuery>(query);
  return setOp ? setOp->GetDepth() : 0;
}

i32 DepthOver(CVXAQuery* first, CVXAQuery* second) {
  return 1 + std::max(ChainDepth(first), ChainDepth(second));
}

}  // namespace

CVXSetOpQuery::CVXSetOpQuery(TCreate create, i32 op, CVXAQuery* firstOperand, CVXAQuery* secondOperand)
    : CVXComplexQuery(create), operation(op), first(firstOperand), second(secondOperand),
      depth(DepthOver(firstOperand, secondOperand)) {
  refreshInterval = QUERY_REFRESH_MEDIUM;
  first->AddRef();
  second->AddRef();
}

CVXSetOpQuery::~CVXSetOpQuery() {
  ReleaseQuery(first);
  ReleaseQuery(second);
}

CVXSetOpQuery* CVXSetOpQuery::FindOrCreate(i32 op, CVXAQuery* firstOperand, CVXAQuery* secondOperand) {
  if (!firstOperand || !secondOperand) return nullptr;
  if (DepthOver(firstOperand, secondOperand) > SETOP_MAX_DEPTH) return nullptr;
  return FindOrCreateQuery<CVXSetOpQuery>(
      g_SetOpQueries,
      [&](const CVXSetOpQuery& q) { return q.operation == op && q.first == firstOperand && q.second == secondOperand; },
      [&] { return new CVXSetOpQuery(TCreate::ON_GAME, op, firstOperand, secondOperand); });
}

void CVXSetOpQuery::DeleteAll() { DeleteAllQueries(g_SetOpQueries); }

void CVXSetOpQuery::PersistList(CVXPersistStream& stream) { PersistKindList(stream, g_SetOpQueries); }

void CVXSetOpQuery::Refresh() {
  CVXComplexQuery::Refresh();
  if (!first || !second) return;
  TObjListHandles& out = result.handles;
  switch (operation) {
    case SETOP_UNION: {
      std::vector<THandle> a = OperandHandles(*first);
      std::vector<THandle> b = OperandHandles(*second);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      std::vector<THandle> merged;
      merged.reserve(a.size() + b.size());
      std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
      out.assign(merged.begin(), merged.end());
      break;
    }
    case SETOP_INTERSECTION: {
      // The operand recomputed less often is the cheaper one to walk.
      const bool walkFirst =
          static_cast<u32>(first->GetRefreshInterval()) < static_cast<u32>(second->GetRefreshInterval());
      CVXAQuery& walked = walkFirst ? *first : *second;
      CVXAQuery& tested = walkFirst ? *second : *first;
      for (THandle member : OperandHandles(walked)) {
        if (tested.Contains(member)) out.push_back(member);
      }
      break;
    }
    case SETOP_DIFFERENCE:
      for (THandle member : OperandHandles(*first)) {
        if (!second->Contains(member)) out.push_back(member);
      }
      break;
    default:
      break;
  }
}

void CVXSetOpQuery::Persist(CVXPersistStream& stream) {
  CVXPersistSection scope(stream, "CVXSetOpQuery");
  CVXComplexQuery::Persist(stream);
  stream.PersistInt(operation, "operation");
  if (!stream.loading) {
    (void)stream.PersistObject(first, "query1");
    (void)stream.PersistObject(second, "query2");
    return;
  }
  if (operation < SETOP_UNION || operation > SETOP_DIFFERENCE) ThrowPersistError(ERR_BADPARAMS);
  // The operands' counts come with their own blocks: no reference is added,
  // so a load that fails before both stand gives nothing back for them.
  CVXAQuery* const loadedFirst = LoadOperand(stream, this, "query1");
  CVXAQuery* const loadedSecond = LoadOperand(stream, this, "query2");
  if (DepthOver(loadedFirst, loadedSecond) > SETOP_MAX_DEPTH) ThrowPersistError(ERR_INVALIDFORMAT);
  first = loadedFirst;
  second = loadedSecond;
  depth = DepthOver(first, second);
}

void CVXSetOpQuery::Dump(CFile& file) {
  QueryDumpf(file, "operation=%d\n", static_cast<int>(operation));
  QueryDumpf(file, "1st query handle=%d\n", first ? static_cast<int>(first->handle) : static_cast<int>(HANDLE_NONE));
  QueryDumpf(file, "2nd query handle=%d\n", second ? static_cast<int>(second->handle) : static_cast<int>(HANDLE_NONE));
}
