// Payloads the box sends on the real-time channel.

/** A process the box reports in its status; "running" while active. */
export interface ProcessRecord {
  id: string;
  status: string;
  [key: string]: unknown;
}

/** Payload of "server_status". */
export interface ServerStatus {
  connectedUsers: number;
  processes: ProcessRecord[];
}

export type TaskStatus =
  | "pending"
  | "uploading"
  | "processing"
  | "completed"
  | "DONE"
  | "failed"
  | "error"
  | "colpali_processing"
  | "colpali_completed"
  | "docling_processing"
  | "graphrag_queued"
  | "graphrag_starting"
  | "graphrag_processing"
  | "graphrag_progress"
  | "graphrag_completed"
  | "graphrag_error"
  | "summary_started"
  | "summary_progress"
  | "summary_completed"
  | "summary_error";

export type TaskPhase =
  | "validation"
  | "optimization"
  | "embedding"
  | "colpali"
  | "saving_results"
  | "graphrag"
  | "docling"
  | "completed"
  | "error";

export interface TaskData {
  client_id?: string;
  file_id?: string;
  invocation_id?: string;
  collection_id?: string;
  collection?: string;
  message?: string;
  /** 0 to 100. */
  progress?: number;
  phase?: TaskPhase | string;
  current_page?: number;
  total_pages?: number;
  error?: string;
  editorId?: string;
  currentSection?: number;
  totalSections?: number;
  sectionName?: string;
  [key: string]: unknown;
}

/** Payload of "task_update": progress of uploads, analyses, extraction and generation. */
export interface TaskUpdate {
  task_id?: string;
  /** For example "template_extraction". */
  task_name?: string;
  status?: TaskStatus | string;
  client_id?: string;
  message?: string;
  percentage?: number;
  currentPage?: number;
  totalPages?: number;
  error?: string;
  task_data?: TaskData;
}

/** Event names of the channel. */
export const SocketEvents = {
  connect: "connect",
  disconnect: "disconnect",
  connectError: "connect_error",
  serverStatus: "server_status",
  userConnected: "user_connected",
  userDisconnected: "user_disconnected",
  processUpdate: "process_update",
  taskUpdate: "task_update",
  fileUploadProgress: "file_upload_progress",
  getServerStatus: "get_server_status",
} as const;
