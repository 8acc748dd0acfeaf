// Spanish names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'ES',
  language: 'Spanish',
  women: ['María', 'Carmen', 'Ana', 'Isabel', 'Laura', 'Lucía', 'Cristina', 'Marta', 'Elena', 'Pilar', 'Sara', 'Paula', 'Raquel', 'Rosa', 'Beatriz', 'Nuria', 'Silvia', 'Irene', 'Alba', 'Sofía'],
  men: ['Antonio', 'José', 'Manuel', 'Francisco', 'David', 'Juan', 'Javier', 'Daniel', 'Carlos', 'Jesús', 'Alejandro', 'Miguel', 'Rafael', 'Pablo', 'Sergio', 'Fernando', 'Jorge', 'Alberto', 'Luis', 'Álvaro'],
  surnames: ['García', 'Rodríguez', 'González', 'Fernández', 'López', 'Martínez', 'Sánchez', 'Pérez', 'Gómez', 'Martín', 'Jiménez', 'Ruiz', 'Hernández', 'Díaz', 'Moreno', 'Muñoz', 'Álvarez', 'Romero', 'Alonso', 'Navarro'],
  towns: [
    { city: 'Madrid', region: 'Comunidad de Madrid', postalCodes: ['28001', '28012', '28045'] },
    { city: 'Barcelona', region: 'Cataluña', postalCodes: ['08001', '08015', '08025'] },
    { city: 'Valencia', region: 'Comunidad Valenciana', postalCodes: ['46001', '46010', '46022'] },
    { city: 'Sevilla', region: 'Andalucía', postalCodes: ['41001', '41010', '41018'] },
    { city: 'Zaragoza', region: 'Aragón', postalCodes: ['50001', '50008', '50015'] },
    { city: 'Bilbao', region: 'País Vasco', postalCodes: ['48001', '48007', '48013'] },
    { city: 'Salamanca', region: 'Castilla y León', postalCodes: ['37001', '37005', '37008'] },
  ],
  streets: {
    Spanish: {
      patterns: ['Calle {name}, {n}', 'Avenida {name}, {n}', 'Plaza {name}, {n}', 'Paseo {name}, {n}'],
      names: ['Mayor', 'de la Constitución', 'del Sol', 'de Cervantes', 'de la Paz', 'de Goya', 'del Carmen', 'Real', 'de San Juan', 'de la Iglesia'],
    },
  },
};
export default data;
