import { sendHtml, type Route } from "../http/app.js";
import { escapeHtml } from "./pages.js";

// Stand-ins for the maker's privacy and terms pages, one per language, so the interface's legal
// links lead somewhere real on a development machine: /legal/<it|en>/<page>.

type Language = "it" | "en";

const PAGES: Record<string, Record<Language, { title: string; text: string }>> = {
  privacy: {
    it: {
      title: "Informativa sulla privacy",
      text: "I dati restano sul box della tua rete; questo server di sviluppo conserva solo nome ed e-mail.",
    },
    en: {
      title: "Privacy policy",
      text: "Your data stays on the box in your network; this development server keeps only a name and an e-mail.",
    },
  },
  terms: {
    it: { title: "Termini di utilizzo", text: "Pagina di esempio del server account di sviluppo (devbox)." },
    en: { title: "Terms of use", text: "Sample page of the development account server (devbox)." },
  },
  "terms-of-service": {
    it: { title: "Condizioni del servizio", text: "Pagina di esempio del server account di sviluppo (devbox)." },
    en: { title: "Terms of service", text: "Sample page of the development account server (devbox)." },
  },
};

export function legalRoutes(): Route[] {
  return [
    {
      method: "GET",
      path: /^\/legal\/(?<language>it|en)\/(?<page>privacy|terms|terms-of-service)$/,
      handler: ({ res, params }) => {
        const language = params.language as Language;
        const content = PAGES[params.page as string]![language];
        sendHtml(
          res,
          200,
          `<!doctype html>
<html lang="${language}"><head><meta charset="utf-8"><title>${escapeHtml(content.title)}</title></head>
<body><main><h1>${escapeHtml(content.title)}</h1><p>${escapeHtml(content.text)}</p></main></body></html>`,
          {
            "Content-Security-Policy": "default-src 'none'; frame-ancestors 'none'",
            "X-Content-Type-Options": "nosniff",
          },
        );
      },
    },
  ];
}
