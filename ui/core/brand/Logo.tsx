import { logoUrl } from "@/core/config";

/** The product logo: 100 x 20 pixels times `size`, loaded eagerly. */
export function Logo({ size = 1, className }: { size?: number; className?: string }) {
  return <img src={logoUrl} alt="logo" width={100 * size} height={20 * size} loading="eager" className={className} />;
}
