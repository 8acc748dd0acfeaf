// A persona's square picture, drawn from its avatar pair.
import type { AvatarStyle } from '../bodies';
import { avatarSvg } from './avatar';

export interface PersonaAvatarProps {
  style: AvatarStyle;
  n: number;
  name: string;
  size?: number;
  className?: string;
  decorative?: boolean;
}

export function PersonaAvatar({ style, n, name, size = 48, className, decorative = false }: PersonaAvatarProps) {
  const label = name.trim() === '' ? style : name;
  return (
    <img
      className={className}
      src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(avatarSvg(style, n, name))}`}
      width={size}
      height={size}
      alt={decorative ? '' : label}
      aria-hidden={decorative || undefined}
      data-avatar-style={style}
      data-avatar-n={n}
    />
  );
}
