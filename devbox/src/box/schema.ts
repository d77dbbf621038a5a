/** The box's database. Every statement is idempotent so a data directory can be reused across runs. */
export const BOX_SCHEMA = `
CREATE TABLE IF NOT EXISTS box_users (
  user_id TEXT PRIMARY KEY,
  first_seen INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS models (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  desc TEXT NOT NULL,
  image TEXT,
  for_viewer INTEGER NOT NULL,
  for_editor INTEGER NOT NULL,
  position INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS chats (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  name TEXT,
  color INTEGER NOT NULL DEFAULT 0,
  model_id TEXT,
  vector_ids TEXT NOT NULL DEFAULT '[]',
  personality TEXT,
  tool_settings TEXT,
  loved INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS chats_user ON chats(user_id, updated_at);
CREATE TABLE IF NOT EXISTS messages (
  chat_id TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (chat_id, position)
);
CREATE TABLE IF NOT EXISTS artifact_states (
  chat_id TEXT NOT NULL,
  state_key TEXT NOT NULL,
  user_id TEXT NOT NULL,
  state TEXT NOT NULL,
  viewed_at INTEGER,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (chat_id, state_key)
);
CREATE TABLE IF NOT EXISTS editors (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL,
  data TEXT NOT NULL DEFAULT '',
  template_content TEXT NOT NULL DEFAULT '',
  model_id TEXT,
  loved INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS editors_user ON editors(user_id, updated_at);
CREATE TABLE IF NOT EXISTS collections (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  desc TEXT NOT NULL DEFAULT '',
  bio TEXT NOT NULL DEFAULT '',
  image TEXT,
  top_k INTEGER NOT NULL DEFAULT 6,
  folder TEXT NOT NULL DEFAULT '',
  embedding TEXT NOT NULL DEFAULT 'V3B',
  strategy TEXT NOT NULL DEFAULT 'DOCUMENT',
  resume TEXT NOT NULL DEFAULT 'NONE',
  sst INTEGER NOT NULL DEFAULT 1,
  intent INTEGER NOT NULL DEFAULT 0,
  is_temporary INTEGER NOT NULL DEFAULT 0,
  created_by TEXT NOT NULL,
  graph_status TEXT NOT NULL DEFAULT 'none',
  graph_summary TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS permissions (
  item_table TEXT NOT NULL,
  item_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  editor INTEGER NOT NULL DEFAULT 0,
  owner INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_table, item_id, user_id)
);
CREATE INDEX IF NOT EXISTS permissions_user ON permissions(user_id, item_table);
CREATE TABLE IF NOT EXISTS files (
  id TEXT PRIMARY KEY,
  collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  content_type TEXT NOT NULL,
  client_id TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  colpali_status TEXT NOT NULL DEFAULT 'pending',
  colpali_progress REAL NOT NULL DEFAULT 0,
  graphrag_status TEXT NOT NULL DEFAULT 'none',
  graphrag_progress REAL NOT NULL DEFAULT 0,
  pages INTEGER NOT NULL DEFAULT 1,
  message TEXT,
  uploaded_by TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (collection_id, rel_path)
);
CREATE TABLE IF NOT EXISTS templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  desc TEXT NOT NULL DEFAULT '',
  bio TEXT NOT NULL DEFAULT '',
  image TEXT,
  shared INTEGER NOT NULL DEFAULT 0,
  chunk_lenght INTEGER NOT NULL DEFAULT 1000,
  top_k INTEGER NOT NULL DEFAULT 6,
  ridondanza INTEGER NOT NULL DEFAULT 1,
  filter REAL NOT NULL DEFAULT 0.5,
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS template_sections (
  id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL REFERENCES templates(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  body TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS template_versions (
  template_id TEXT PRIMARY KEY REFERENCES templates(id) ON DELETE CASCADE,
  version INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS template_vectors (
  id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL REFERENCES templates(id) ON DELETE CASCADE,
  vector_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  static INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS invocations (
  id TEXT PRIMARY KEY,
  template_id TEXT,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  argument TEXT NOT NULL DEFAULT '[]',
  response TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS invocation_files (
  id TEXT PRIMARY KEY,
  invocation_id TEXT NOT NULL REFERENCES invocations(id) ON DELETE CASCADE,
  template_id TEXT,
  name TEXT NOT NULL,
  editor_name TEXT NOT NULL DEFAULT '',
  vector_id TEXT NOT NULL,
  file_id TEXT NOT NULL,
  status TEXT NOT NULL,
  file_ref TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS plugins (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  registry_id TEXT NOT NULL,
  registry_source TEXT NOT NULL,
  name TEXT NOT NULL,
  desc TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  type TEXT NOT NULL DEFAULT 'mcp-plugin',
  container_status TEXT NOT NULL,
  mcp_config TEXT NOT NULL,
  metadata TEXT NOT NULL,
  settings TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (user_id, registry_id)
);
CREATE TABLE IF NOT EXISTS tool_settings (
  user_id TEXT PRIMARY KEY,
  settings TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS storage_objects (
  key TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS file_chunks (
  file_id TEXT NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  collection_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  page INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (file_id, position)
);
CREATE INDEX IF NOT EXISTS file_chunks_collection ON file_chunks(collection_id);
CREATE TABLE IF NOT EXISTS uploads (
  id TEXT PRIMARY KEY,
  secret TEXT NOT NULL,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
`;
